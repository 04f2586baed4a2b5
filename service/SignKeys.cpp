// zav-sign-keys: signs the maker's key document (install/KeyDocument.h) with
// the root key, the key the application and its helper are built with, which
// the maker keeps offline and uses for nothing else. The document names the
// signing keys that may sign releases and metadata, and the root; copied into
// the release folder as RELEASES/keys.txt, it goes out inside every metadata
// document. A leaked signing key is replaced by a new document without it; a
// root key by a document that names the new root, signed by the old and the
// new root alike (--new-root), which applications that trust the old root
// take on. The serial is above the one of the document it replaces and never
// below the time in seconds; the document is checked as applications check
// it before it is put in place by rename.
//   zav-sign-keys OUT ROOT-KEY.pem SIGNING-PUBLIC-KEY... [--days N] [--new-root NEW-ROOT-KEY.pem]
//   zav-sign-keys --public-key PRIVATE-KEY.pem

#include "ToolOptions.h"
#include "install/Ed25519.h"
#include "install/KeyDocument.h"
#include "platform/AtomicFile.h"
#include "platform/FolderLock.h"

#include <algorithm>
#include <ctime>
#include <iostream>

namespace
{
    const juce::String usage = "Usage: zav-sign-keys OUT ROOT-KEY.pem SIGNING-PUBLIC-KEY... [--days N] [--new-root NEW-ROOT-KEY.pem]\n"
                               "       zav-sign-keys --public-key PRIVATE-KEY.pem\n"
                               "Writes the key document OUT (the release folder's keys.txt), signed with the root key,\n"
                               "naming the signing keys (base64 public keys, as --public-key prints them) that may sign\n"
                               "releases and metadata.\n"
                               "--days N                  how long it stays valid (1 to 3660, default 365)\n"
                               "--new-root NEW-ROOT.pem   name this root key instead, signing with both root keys\n"
                               "--public-key KEY.pem      print the public key of a private key\n";

    constexpr int defaultDays = 365, mostDays = 3660;
    constexpr std::size_t mostSigningKeys = 8;
    constexpr int lockWaitMs = 60 * 1000;


    juce::File fileOf (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    bool isPublicKey (const juce::String& text)
    {
        juce::MemoryOutputStream raw;
        return text.length() == 44 && text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=")
            && juce::Base64::convertFromBase64 (raw, text) && raw.getDataSize() == 32;
    }

    struct Arguments
    {
        juce::StringArray positional;
        int days = defaultDays;
        juce::String newRoot;
    };

    std::optional<int> readArguments (int argc, char** argv, Arguments& arguments)
    {
        for (int i = 1; i < argc; ++i)
        {
            const juce::String argument (argv[i]);

            if (argument == "--days")
            {
                const auto days = i + 1 < argc ? dayCount (argv[++i], mostDays) : std::nullopt;

                if (! days)
                    return usageMistake ("zav-sign-keys takes --days with a number of days from 1 to " + juce::String (mostDays) + ".", usage);

                arguments.days = *days;
            }
            else if (argument == "--new-root")
            {
                if (i + 1 >= argc || arguments.newRoot.isNotEmpty())
                    return usageMistake ("zav-sign-keys takes --new-root once, with the new root's private key file.", usage);

                arguments.newRoot = argv[++i];
            }
            else if (argument == "--public-key")
            {
                return usageMistake ("zav-sign-keys takes --public-key alone, with the private key's file.", usage);
            }
            else
            {
                arguments.positional.add (argument);
            }
        }

        if (arguments.positional.size() < 3)
        {
            std::cerr << "Use: zav-sign-keys OUT ROOT-KEY.pem SIGNING-PUBLIC-KEY... [--days N] [--new-root NEW-ROOT-KEY.pem]" << std::endl;
            return 2;
        }

        return std::nullopt;
    }
}

int main (int argc, char** argv)
{
    if (const auto status = answerOptions (argc, argv, "zav-sign-keys", usage, { "--days", "--new-root", "--public-key" }))
        return *status;

    if (argc == 3 && juce::String (argv[1]) == "--public-key")
    {
        const auto key = ed25519::publicKeyOf (fileOf (argv[2]).loadFileAsString());

        if (key.isEmpty())
            return toolFailed ("Couldn't read an Ed25519 private key from " + juce::String (argv[2]) + ".");

        std::cout << key << std::endl;
        return 0;
    }

    Arguments arguments;

    if (const auto status = readArguments (argc, argv, arguments))
        return *status;

    const auto out = fileOf (arguments.positional[0]);
    const auto rootPem = fileOf (arguments.positional[1]).loadFileAsString();
    const auto rootKey = ed25519::publicKeyOf (rootPem);

    if (rootKey.isEmpty())
        return toolFailed ("Couldn't sign with " + arguments.positional[1] + ": it must be an Ed25519 private key in PEM form.");

    const auto newRootPem = arguments.newRoot.isEmpty() ? juce::String() : fileOf (arguments.newRoot).loadFileAsString();
    const auto newRootKey = arguments.newRoot.isEmpty() ? juce::String() : ed25519::publicKeyOf (newRootPem);

    if (arguments.newRoot.isNotEmpty() && newRootKey.isEmpty())
        return toolFailed ("Couldn't sign with " + arguments.newRoot + ": it must be an Ed25519 private key in PEM form.");

    if (newRootKey == rootKey)
        return toolFailed ("The new root key " + arguments.newRoot + " is the root key itself.");

    std::vector<std::string> signing;

    for (int i = 2; i < arguments.positional.size(); ++i)
    {
        const auto key = arguments.positional[i];

        if (! isPublicKey (key))
            return toolFailed (key + " is no Ed25519 public key; give each signing key as `zav-sign-keys --public-key KEY.pem` prints it.");

        if (std::find (signing.begin(), signing.end(), key.toStdString()) != signing.end())
            return toolFailed ("The signing key " + key + " is named twice.");

        signing.push_back (key.toStdString());
    }

    if (signing.size() > mostSigningKeys)
        return toolFailed ("A key document names at most " + juce::String ((int) mostSigningKeys) + " signing keys.");

    if (! out.getParentDirectory().isDirectory())
        return toolFailed ("There is no folder " + out.getParentDirectory().getFullPathName() + " to write the key document into.");

    // The serial comes from the document before: two runs at once take turns.
    const platform::FolderLock oneAtATime (out.getParentDirectory(), lockWaitMs);

    if (! oneAtATime.hasLockFile())
        return toolFailed ("Couldn't make a lock file for " + out.getParentDirectory().getFullPathName() + ".");

    if (! oneAtATime.isLocked())
        return toolFailed ("Another zav-sign-keys in " + out.getParentDirectory().getFullPathName() + " is still running. Try again when it has finished.");

    const auto before = out.exists() ? out.loadFileAsString().toStdString() : std::string();
    keyDocument::Keys previous;

    if (out.exists() && ! keyDocument::parse (before, previous))
        return toolFailed (out.getFullPathName() + " is there and is no key document, so the serial to follow it is unknown; move it away first.");

    // During a change of root, the document before may name the new root
    // already: signing with both again keeps it for those still on the old one.
    const auto namedBefore = [&] (const juce::String& key)
    {
        return key.isNotEmpty() && std::find (previous.roots.begin(), previous.roots.end(), key.toStdString()) != previous.roots.end();
    };

    if (out.exists() && ! namedBefore (rootKey) && ! namedBefore (newRootKey))
        return toolFailed (out.getFullPathName() + " names another root key than " + arguments.positional[1]
                     + "'s, so applications that trust it would refuse the new document.");

    const auto now = (std::int64_t) std::time (nullptr);
    const auto serial = std::max<std::uint64_t> (previous.serial + 1, (std::uint64_t) now);
    const auto expires = now + (std::int64_t) arguments.days * 86400;
    const auto root = (newRootKey.isEmpty() ? rootKey : newRootKey).toStdString();
    const auto body = keyDocument::unsignedText (serial, expires, { root }, signing);
    auto text = juce::String (body);

    for (auto* pem : { &rootPem, &newRootPem })
        if (pem->isNotEmpty())
            text += "signature " + ed25519::sign (*pem, juce::String (body)) + "\n";

    // Checked as an application that trusts the document before (or this root alone) checks it.
    keyDocument::Keys written;
    const auto verdict = keyDocument::judge (text.toStdString(), before, rootKey.toStdString(), now, written);

    if (verdict != keyDocument::Verdict::accepted)
        return toolFailed ("Couldn't sign a key document that verifies with " + arguments.positional[1]
                     + (arguments.newRoot.isEmpty() ? juce::String() : " and " + arguments.newRoot) + ".");

    if (! platform::replaceFileAtomically (out, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        || out.loadFileAsString() != text)
        return toolFailed ("Couldn't write " + out.getFullPathName() + ".");

    std::cout << "Signed the key document " << out.getFullPathName() << ": serial " << juce::String ((juce::int64) serial)
              << ", valid until " << keyDocument::timeText (expires) << ", root " << root << ", "
              << (int) signing.size() << (signing.size() == 1 ? " signing key." : " signing keys.") << std::endl;
    return 0;
}
