// zav-publish-app: publishes a new version of the application into a release
// folder in one step: the image is copied into downloads/ and the update
// manifest downloads/connect.json gets this platform's entry (address,
// version, SHA-256 and size, all taken from the file), other platforms'
// entries kept. Both are put in place by rename, so the service never serves
// half of either.
//   zav-publish-app FOLDER PLATFORM VERSION IMAGE BASE-URL [PRIVATE-KEY.pem]
//   zav-publish-app --public-key PRIVATE-KEY.pem
// PLATFORM is mac or linux; BASE-URL is the address the service answers at,
// such as https://rezevira.com. With the maker's Ed25519 private key
// (`openssl genpkey -algorithm ed25519 -out key.pem`, kept off the release
// machine's public folders and out of any repository) the entry is signed;
// --public-key prints the key that the application is built with
// (-DZAV_UPDATE_PUBLIC_KEY=...).

#include "catalog/Json.h"
#include "install/Sha256.h"
#include "platform/AtomicFile.h"
#include "update/UpdateSignature.h"

#include <algorithm>
#include <iostream>

namespace
{
    int fail (const juce::String& sentence)
    {
        std::cerr << sentence << std::endl;
        return 1;
    }
}

int main (int argc, char** argv)
{
    if (argc == 3 && juce::String (argv[1]) == "--public-key")
    {
        const auto key = UpdateSignature::publicKeyOf (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).loadFileAsString());

        if (key.isEmpty())
            return fail ("Couldn't read an Ed25519 private key from " + juce::String (argv[2]) + ".");

        std::cout << key << std::endl;
        return 0;
    }

    if (argc != 6 && argc != 7)
        return fail ("Use: zav-publish-app FOLDER PLATFORM VERSION IMAGE BASE-URL [PRIVATE-KEY.pem]");

    const auto releases = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const juce::String platformWord (argv[2]), version (argv[3]), base (juce::String (argv[5]).trimCharactersAtEnd ("/"));
    const auto image = juce::File::getCurrentWorkingDirectory().getChildFile (argv[4]);

    if (platformWord != "mac" && platformWord != "linux")
        return fail ("The platform must be mac or linux.");

    juce::StringArray parts;
    parts.addTokens (version, ".", {});

    if (parts.isEmpty() || std::any_of (parts.begin(), parts.end(), [] (const juce::String& p) { return p.isEmpty() || ! p.containsOnly ("0123456789"); }))
        return fail ("The version must be numbers separated by dots.");

    if (! image.existsAsFile())
        return fail ("Couldn't read the image " + image.getFullPathName() + ".");

    const auto privateKey = argc == 7 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[6]).loadFileAsString() : juce::String();

    if (argc == 7 && UpdateSignature::publicKeyOf (privateKey).isEmpty())
        return fail ("Couldn't sign with " + juce::String (argv[6]) + ": it must be an Ed25519 private key in PEM form.");

    const auto downloads = releases.getChildFile ("downloads");
    const auto name = "REZ-EVIRA-Zuviver-" + version + "-" + platformWord + (platformWord == "mac" ? ".dmg" : ".zip");
    const auto target = downloads.getChildFile (name);
    const auto incoming = downloads.getChildFile ("." + name + ".part");

    if (! downloads.createDirectory() || ! image.copyFileTo (incoming) || ! incoming.moveFileTo (target))
    {
        incoming.deleteFile();
        return fail ("Couldn't copy the image into " + downloads.getFullPathName() + ".");
    }

    // Digest and size of the published copy itself, so they always describe what is served.
    const auto digest = sha256OfFile (target);

    if (digest.isEmpty())
        return fail ("Couldn't read the published image " + target.getFullPathName() + ".");

    juce::String signature;

    if (argc == 7 && (signature = UpdateSignature::sign (privateKey, platformWord, version, digest)).isEmpty())
        return fail ("Couldn't sign with " + juce::String (argv[6]) + ".");

    const auto manifestFile = downloads.getChildFile ("connect.json");
    auto manifest = parseJson (manifestFile.loadFileAsString());

    if (manifest.getDynamicObject() == nullptr)
        manifest = juce::var (new juce::DynamicObject());

    if (signature.isEmpty() && manifest[juce::Identifier (platformWord)]["signature"].toString().isNotEmpty())
        std::cerr << "Note: the entry was signed and now is not; applications built with a key will refuse it." << std::endl;

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("url", base + "/downloads/" + juce::URL::addEscapeChars (name, false));
    entry->setProperty ("version", version);
    entry->setProperty ("sha256", digest);
    entry->setProperty ("size", target.getSize());

    if (signature.isNotEmpty())
        entry->setProperty ("signature", signature);

    manifest.getDynamicObject()->setProperty (juce::Identifier (platformWord), juce::var (entry));

    const auto text = juce::JSON::toString (manifest) + "\n";

    if (! platform::replaceFileAtomically (manifestFile, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())))
        return fail ("Couldn't write " + manifestFile.getFullPathName() + ".");

    std::cout << "Published " << version << " for " << platformWord << ": " << target.getFullPathName() << std::endl;
    return 0;
}
