// zav-sign-release: signs a release folder with the maker's signing key, one
// that the folder's key document (RELEASES/keys.txt, signed with the root key
// by zav-sign-keys) names. Beside each
// RELEASES/products/<product id>/<platform>/<version>.zip it puts
// <version>.zip.sig, the signature over the product, version, platform and
// the archive's SHA-256; then it writes each platform's signed metadata,
// RELEASES/downloads/metadata-<platform>.json: every product's newest
// archive and the application's update entry, with the key document, a new
// serial and an expiry. Everything is put in place by rename, so that the
// service never sends half of a file. An archive signed before gets the same
// signature again, so it is run after each publication.
//
// Metadata expires, so it is signed again regularly, even when nothing was
// published: --refresh signs the same content with a new serial and expiry
// without reading the archives (the package's daily timer runs it).
//   zav-sign-release FOLDER SIGNING-KEY.pem [--days N] [--refresh]

#include "DownloadsLock.h"
#include "ReleaseMetadata.h"
#include "ReleaseSignature.h"
#include "ToolOptions.h"
#include "catalog/Product.h"
#include "install/Ed25519.h"
#include "install/KeyDocument.h"

#include <ctime>
#include <iostream>

namespace
{
    const juce::String usage = "Usage: zav-sign-release FOLDER SIGNING-KEY.pem [--days N] [--refresh]\n"
                               "Signs every installer archive of the release folder FOLDER with the maker's Ed25519\n"
                               "signing key, writing VERSION.zip.sig beside each VERSION.zip, then each platform's\n"
                               "signed metadata FOLDER/downloads/metadata-PLATFORM.json. FOLDER/keys.txt must name the key.\n"
                               "--days N    how long the metadata stays valid (1 to 366, default 14)\n"
                               "--refresh   sign the metadata again as it is, with a new serial and expiry, without\n"
                               "            reading the archives\n";

    constexpr int mostDays = 366;

    // Long enough for a publication's copy of a large image, or another signing of large archives.
    constexpr int lockWaitMs = 10 * 60 * 1000;

    const char* const platformWords[] = { "mac", "linux" };


    struct Arguments
    {
        juce::StringArray positional;
        int days = ReleaseMetadata::defaultValidDays;
        bool refresh = false;
    };

    std::optional<int> readArguments (int argc, char** argv, Arguments& arguments)
    {
        for (int i = 1; i < argc; ++i)
        {
            const juce::String argument (argv[i]);

            if (argument == "--refresh")
            {
                arguments.refresh = true;
            }
            else if (argument == "--days")
            {
                const auto days = i + 1 < argc ? dayCount (argv[++i], mostDays) : std::nullopt;

                if (! days)
                    return usageMistake ("zav-sign-release takes --days with a number of days from 1 to " + juce::String (mostDays) + ".", usage);

                arguments.days = *days;
            }
            else
            {
                arguments.positional.add (argument);
            }
        }

        if (arguments.positional.size() != 2)
        {
            std::cerr << "Use: zav-sign-release FOLDER SIGNING-KEY.pem [--days N] [--refresh]" << std::endl;
            return 2;
        }

        return std::nullopt;
    }

    // Exactly the archives the service offers: known products and platforms, no hidden files.
    bool hasArchive (const juce::File& releases)
    {
        for (auto& product : products())
            for (auto* platformWord : platformWords)
                if (! ReleaseMetadata::offeredArchives (releases, product.id, platformWord).isEmpty())
                    return true;

        return false;
    }
}

int main (int argc, char** argv)
{
    if (const auto status = answerOptions (argc, argv, "zav-sign-release", usage, { "--days" }, { "--refresh" }))
        return *status;

    Arguments arguments;

    if (const auto status = readArguments (argc, argv, arguments))
        return *status;

    const auto releases = juce::File::getCurrentWorkingDirectory().getChildFile (arguments.positional[0]);
    const auto signingKey = juce::File::getCurrentWorkingDirectory().getChildFile (arguments.positional[1]).loadFileAsString();
    const auto downloads = releases.getChildFile ("downloads");

    if (ed25519::publicKeyOf (signingKey).isEmpty())
        return toolFailed ("Couldn't sign with " + arguments.positional[1] + ": it must be an Ed25519 private key in PEM form.");

    // Every refusal comes before anything is written.
    juce::StringArray documented;

    for (auto* platformWord : platformWords)
        if (ReleaseMetadata::documentFor (releases, platformWord).exists())
            documented.add (platformWord);

    if (arguments.refresh && documented.isEmpty())
        return toolFailed ("There is no metadata in " + downloads.getFullPathName() + " to sign again; sign the folder without --refresh first.");

    if (! arguments.refresh && ! hasArchive (releases))
        return toolFailed ("There is no installer archive in " + releases.getChildFile ("products").getFullPathName() + " to sign.");

    juce::String error;
    keyDocument::Keys keys;

    if (! ReleaseMetadata::checkKeys (releases, signingKey, error, &keys))
        return toolFailed (error);

    for (auto& platformWord : documented)
        if (arguments.refresh && ! ReleaseMetadata::canWrite (releases, platformWord, signingKey, {}, error))
            return toolFailed (error);

    // Each write of the metadata reads the document before, and the manifest:
    // they take turns with each other and with zav-publish-app.
    const auto oneAtATime = lockDownloads (downloads, lockWaitMs, error);

    if (oneAtATime == nullptr)
        return toolFailed (error);

    struct Write
    {
        juce::String platformWord;
        ReleaseMetadata::Parts parts;
    };

    std::vector<Write> writes;
    bool everyArchiveSigned = true;

    for (auto* platformWord : platformWords)
    {
        if (arguments.refresh)
        {
            if (documented.contains (platformWord))
                writes.push_back ({ platformWord, {} });

            continue;
        }

        juce::Array<juce::var> products;

        everyArchiveSigned = ReleaseMetadata::signArchives (releases, platformWord, signingKey, products, error,
            [platformWord] (const ReleaseMetadata::ArchiveSigned& archive)
            {
                if (archive.error.isEmpty())
                    std::cout << "Signed " << archive.productId << " " << archive.version << " for " << platformWord
                              << ": " << ReleaseSignature::fileFor (archive.archive).getFullPathName() << std::endl;
                else
                    std::cerr << archive.error << std::endl;
            }) && everyArchiveSigned;

        const auto app = ReleaseMetadata::manifestEntry (releases, platformWord);

        if (! products.isEmpty() || app.getDynamicObject() != nullptr || documented.contains (platformWord))
        {
            ReleaseMetadata::Parts parts;
            parts.products = products;
            parts.app = app;
            writes.push_back ({ platformWord, parts });
        }
    }

    if (! everyArchiveSigned)
        return toolFailed ("The metadata was not signed, as not every archive was.");

    const auto expires = (juce::int64) std::time (nullptr) + (juce::int64) arguments.days * 86400;
    int failed = 0;

    for (auto& write : writes)
    {
        if (! ReleaseMetadata::write (releases, write.platformWord, signingKey, arguments.days, write.parts, error))
        {
            ++failed;
            std::cerr << error << std::endl;
            continue;
        }

        std::cout << "Signed the metadata for " << write.platformWord << ", valid until "
                  << keyDocument::timeText (expires) << ": "
                  << ReleaseMetadata::documentFor (releases, write.platformWord).getFullPathName() << std::endl;
    }

    if (failed == 0 && keys.expires < expires)
        std::cerr << "Note: the key document " << ReleaseMetadata::keysFile (releases).getFullPathName() << " expires on "
                  << keyDocument::timeText (keys.expires) << ", before this metadata does, and applications refuse the metadata"
                     " from then on; sign a new one with the root key (zav-sign-keys) before then." << std::endl;

    return failed == 0 ? 0 : 1;
}
