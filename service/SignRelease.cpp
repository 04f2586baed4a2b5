// zav-sign-release: signs every installer archive of a release folder with
// the maker's Ed25519 private key, the one that signs the application's
// updates. Beside each RELEASES/products/<product id>/<platform>/<version>.zip
// it puts <version>.zip.sig, the signature over the product, version,
// platform and the archive's SHA-256, written by rename so that the service
// never sends half of one. The service sends it with the download, and an
// application built with the public key installs no archive without it. Run
// it after each publication: an archive signed before gets the same
// signature again.
//   zav-sign-release FOLDER PRIVATE-KEY.pem

#include "ReleaseSignature.h"
#include "ToolOptions.h"
#include "catalog/Product.h"
#include "install/Ed25519.h"

#include <iostream>

namespace
{
    const juce::String usage = "Usage: zav-sign-release FOLDER PRIVATE-KEY.pem\n"
                               "Signs every installer archive of the release folder FOLDER with the maker's Ed25519\n"
                               "private key, writing VERSION.zip.sig beside each VERSION.zip.\n";
}

int main (int argc, char** argv)
{
    if (const auto status = answerOptions (argc, argv, "zav-sign-release", usage))
        return *status;

    if (argc != 3)
    {
        std::cerr << "Use: zav-sign-release FOLDER PRIVATE-KEY.pem" << std::endl;
        return 2;
    }

    const auto releases = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto privateKey = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).loadFileAsString();

    if (ed25519::publicKeyOf (privateKey).isEmpty())
    {
        std::cerr << "Couldn't sign with " << argv[2] << ": it must be an Ed25519 private key in PEM form." << std::endl;
        return 1;
    }

    int signedCount = 0, failed = 0;

    // Exactly the archives the service offers: known products and platforms, no hidden files.
    for (auto& product : products())
        for (auto* platformWord : { "mac", "linux" })
        {
            const auto folder = releases.getChildFile ("products").getChildFile (product.id).getChildFile (platformWord);
            auto archives = folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.zip");
            archives.sort();

            for (auto& archive : archives)
            {
                const auto version = archive.getFileNameWithoutExtension();
                juce::String error;

                if (ReleaseSignature::write (archive, product.id, platformWord, version, privateKey, error))
                {
                    ++signedCount;
                    std::cout << "Signed " << product.id << " " << version << " for " << platformWord << ": "
                              << ReleaseSignature::fileFor (archive).getFullPathName() << std::endl;
                }
                else
                {
                    ++failed;
                    std::cerr << error << std::endl;
                }
            }
        }

    if (signedCount + failed == 0)
    {
        std::cerr << "There is no installer archive in " << releases.getChildFile ("products").getFullPathName()
                  << " to sign." << std::endl;
        return 1;
    }

    return failed == 0 ? 0 : 1;
}
