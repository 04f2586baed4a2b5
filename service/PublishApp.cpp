// zav-publish-app: publishes a new version of the application into a release
// folder in one step: the image is copied into downloads/ and the update
// manifest downloads/connect.json gets this platform's entry (address,
// version, SHA-256 and size, all taken from the copy), other platforms'
// entries kept. With the maker's signing key the entry is signed, and the
// platform's signed metadata (downloads/metadata-<platform>.json) gets the
// same entry right after, so that it never lags the manifest; the folder's
// key document must name the key, which is checked before anything is
// copied. Each file is put in place by rename, so the service never serves
// half of one, and any failure leaves the release as it was. An image for the
// system this runs on is opened and checked first as the application checks
// it before it replaces itself; one for the other system only has to be a
// file that is not empty. Publications into one release folder run one at a
// time.
//   zav-publish-app FOLDER PLATFORM VERSION IMAGE BASE-URL [SIGNING-KEY.pem]
//   zav-publish-app --public-key PRIVATE-KEY.pem
// PLATFORM is mac or linux; BASE-URL is the address the service answers at,
// such as https://rezevira.com. Private keys are made with `openssl genpkey
// -algorithm ed25519 -out key.pem` and kept off the release machine's public
// folders and out of any repository; --public-key prints a key's public key,
// as the application is built with its root's (-DZAV_UPDATE_PUBLIC_KEY=...)
// and zav-sign-keys takes signing keys.

#include "ReleaseMetadata.h"
#include "DownloadsLock.h"
#include "ToolOptions.h"
#include "catalog/Json.h"
#include "install/ArchiveUnpack.h"
#include "install/Sha256.h"
#include "platform/AppBundle.h"
#include "platform/AtomicFile.h"
#include "platform/Locations.h"
#include "update/ImageApp.h"
#include "update/UpdateSignature.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

namespace
{
    const juce::String usage = "Usage: zav-publish-app FOLDER PLATFORM VERSION IMAGE BASE-URL [SIGNING-KEY.pem]\n"
                               "       zav-publish-app --public-key PRIVATE-KEY.pem\n"
                               "Copies the update image IMAGE into FOLDER/downloads and writes PLATFORM's entry (mac or\n"
                               "linux) into FOLDER/downloads/connect.json. With the maker's Ed25519 signing key, which\n"
                               "FOLDER/keys.txt must name, the entry is signed and goes into PLATFORM's signed metadata\n"
                               "FOLDER/downloads/metadata-PLATFORM.json too. --public-key prints a key's public key.\n";

    // Long enough for another publication's copy of a large image.
    constexpr int lockWaitMs = 10 * 60 * 1000;


    // The image opened as the application opens an update, and its app
    // checked as the application checks it before replacing itself.
    bool imageIsUsable (const juce::File& image, juce::String& error)
    {
        const auto temp = platform::privateTempFolder();

        if (temp == juce::File())
        {
            error = "Couldn't create a private temporary folder.";
            return false;
        }

        const auto mountPoint = temp.getChildFile ("ZAV-publish-" + juce::Uuid().toString());
        juce::String output;
        bool usable = false;

        if (! platform::attachImage (image, mountPoint, unpackImageArchive, output))
            error = "Couldn't open the update (" + output.trim() + ").";
        else
            usable = checkedAppInImage (mountPoint, platform::programInBundle(), error) != juce::File();

        platform::detachImage (mountPoint);
        return usable;
    }

    bool renameFile (const juce::File& from, const juce::File& to)
    {
        return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
    }
}

int main (int argc, char** argv)
{
    if (const auto status = answerOptions (argc, argv, "zav-publish-app", usage, { "--public-key" }))
        return *status;

    // Anywhere else, the option's words would be taken for a folder or an address.
    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--public-key" && (i != 1 || argc != 3))
        {
            std::cerr << "zav-publish-app takes --public-key alone, with the private key's file.\n" << usage << std::flush;
            return 2;
        }

    if (argc == 3 && juce::String (argv[1]) == "--public-key")
    {
        const auto key = UpdateSignature::publicKeyOf (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).loadFileAsString());

        if (key.isEmpty())
            return toolFailed ("Couldn't read an Ed25519 private key from " + juce::String (argv[2]) + ".");

        std::cout << key << std::endl;
        return 0;
    }

    if (argc != 6 && argc != 7)
        return toolFailed ("Use: zav-publish-app FOLDER PLATFORM VERSION IMAGE BASE-URL [SIGNING-KEY.pem]");

    const auto releases = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::String platformWord (argv[2]), version (argv[3]), base (juce::String (argv[5]).trimCharactersAtEnd ("/"));
    const auto image = juce::File::getCurrentWorkingDirectory().getChildFile (argv[4]);

    if (platformWord != "mac" && platformWord != "linux")
        return toolFailed ("The platform must be mac or linux.");

    juce::StringArray parts;
    parts.addTokens (version, ".", {});

    if (parts.isEmpty() || std::any_of (parts.begin(), parts.end(), [] (const juce::String& p) { return p.isEmpty() || ! p.containsOnly ("0123456789"); }))
        return toolFailed ("The version must be numbers separated by dots.");

    if (! image.existsAsFile())
        return toolFailed ("Couldn't read the image " + image.getFullPathName() + ".");

    const auto privateKey = argc == 7 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[6]).loadFileAsString() : juce::String();

    if (argc == 7 && UpdateSignature::publicKeyOf (privateKey).isEmpty())
        return toolFailed ("Couldn't sign with " + juce::String (argv[6]) + ": it must be an Ed25519 private key in PEM form.");

    // Only the application's entry changes in the metadata; the rest is kept.
    ReleaseMetadata::Parts appEntry;
    appEntry.app = juce::var();
    juce::String metadataError;

    if (argc == 7 && ! ReleaseMetadata::canWrite (releases, platformWord, privateKey, appEntry, metadataError))
        return toolFailed (metadataError);

    if (image.getSize() == 0)
        return toolFailed ("The image " + image.getFullPathName() + " is empty.");

    if (platformWord == platform::word())
    {
        juce::String error;

        if (! imageIsUsable (image, error))
            return toolFailed (error);
    }

    const auto downloads = releases.getChildFile ("downloads");

    // Each publication reads the manifest, adds its entry and writes it back:
    // two at once would lose one entry.
    juce::String lockError;
    const auto oneAtATime = lockDownloads (downloads, lockWaitMs, lockError);

    if (oneAtATime == nullptr)
        return toolFailed (lockError);

    const auto name = "REZ-EVIRA-Zuviver-" + version + "-" + platformWord + (platformWord == "mac" ? ".dmg" : ".zip");
    const auto target = downloads.getChildFile (name);
    const auto incoming = downloads.getChildFile ("." + name + ".part");
    const auto previous = downloads.getChildFile ("." + name + ".previous");

    // Every write checked and the copy on the disk before it counts: a full
    // disk must not leave a cut-off image that looks published.
    juce::FileInputStream source (image);

    if (source.failedToOpen() || ! platform::replaceFileAtomically (incoming, source))
        return toolFailed ("Couldn't copy the image into " + downloads.getFullPathName() + ".");

    if (incoming.getSize() != image.getSize())
    {
        incoming.deleteFile();
        return toolFailed ("The image " + image.getFullPathName() + " changed while it was copied.");
    }

    // Digest and size of the copy itself, so they always describe what is served.
    const auto digest = sha256OfFile (incoming);

    if (digest.isEmpty())
    {
        incoming.deleteFile();
        return toolFailed ("Couldn't read the copied image " + incoming.getFullPathName() + ".");
    }

    juce::String signature;

    if (argc == 7 && (signature = UpdateSignature::sign (privateKey, platformWord, version, digest)).isEmpty())
    {
        incoming.deleteFile();
        return toolFailed ("Couldn't sign with " + juce::String (argv[6]) + ".");
    }

    const auto manifestFile = downloads.getChildFile ("connect.json");
    juce::MemoryBlock manifestBefore;
    const auto hadManifest = manifestFile.existsAsFile();

    if (hadManifest && ! manifestFile.loadFileAsData (manifestBefore))
    {
        incoming.deleteFile();
        return toolFailed ("Couldn't read " + manifestFile.getFullPathName() + ".");
    }

    auto manifest = parseJson (manifestBefore.toString());

    if (manifest.getDynamicObject() == nullptr)
        manifest = juce::var (new juce::DynamicObject());

    if (signature.isEmpty() && manifest[juce::Identifier (platformWord)]["signature"].toString().isNotEmpty())
        std::cerr << "Note: the entry was signed and now is not; applications built with a key will refuse it." << std::endl;

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("url", base + "/downloads/" + juce::URL::addEscapeChars (name, false));
    entry->setProperty ("version", version);
    entry->setProperty ("sha256", digest);
    entry->setProperty ("size", incoming.getSize());

    if (signature.isNotEmpty())
        entry->setProperty ("signature", signature);

    manifest.getDynamicObject()->setProperty (juce::Identifier (platformWord), juce::var (entry));

    const auto text = juce::JSON::toString (manifest) + "\n";

    // The same version published again replaces an image the old manifest
    // describes: it is kept under a second name until the new manifest is in.
    std::error_code linkError;
    previous.deleteFile();

    if (target.existsAsFile())
        std::filesystem::create_hard_link (target.getFullPathName().toStdString(), previous.getFullPathName().toStdString(), linkError);

    if (linkError || ! renameFile (incoming, target))
    {
        incoming.deleteFile();
        previous.deleteFile();
        return toolFailed ("Couldn't put the image in place in " + downloads.getFullPathName() + ".");
    }

    // The image the manifest before describes goes back in place.
    const auto putImageBack = [&]
    {
        if (! previous.existsAsFile() || ! renameFile (previous, target))
            target.deleteFile();
    };

    if (! platform::replaceFileAtomically (manifestFile, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())))
    {
        putImageBack();
        return toolFailed ("Couldn't write " + manifestFile.getFullPathName() + ".");
    }

    if (argc == 7)
    {
        appEntry.app = ReleaseMetadata::manifestEntry (releases, platformWord);

        if (! ReleaseMetadata::write (releases, platformWord, privateKey, ReleaseMetadata::defaultValidDays, appEntry, metadataError))
        {
            // The manifest goes back first: one that cannot be put back still
            // describes the new image, which then stays with it.
            if (hadManifest ? ! platform::replaceFileAtomically (manifestFile, manifestBefore) : ! manifestFile.deleteFile())
            {
                previous.deleteFile();
                return toolFailed (metadataError + " The update manifest could not be put back either, so it offers " + version
                             + " and the metadata does not; publish again.");
            }

            putImageBack();
            return toolFailed (metadataError);
        }
    }

    previous.deleteFile();
    std::cout << "Published " << version << " for " << platformWord << ": " << target.getFullPathName() << std::endl;

    if (argc == 7)
        std::cout << "Signed the metadata for " << platformWord << ": "
                  << ReleaseMetadata::documentFor (releases, platformWord).getFullPathName() << std::endl;

    return 0;
}
