/*
 * Makes and reads the signature file that lies beside a release archive. write hashes the archive
 * through one open file, signs that digest together with product, version and platform, replaces
 * the signature file and then checks that the path still leads to the same unchanged archive. read
 * takes nothing but the text of one signature, after stripping the line end that write adds.
 */
#include "ReleaseSignature.h"

#include "install/ArchiveSignature.h"
#include "install/Sha256.h"
#include "platform/AtomicFile.h"
#include "platform/ReadOnlyFile.h"

#include <string>

namespace
{
    // A signature is 88 characters of base64: a longer file is no signature and is not read whole.
    constexpr int maxFileBytes = 1024;

    // The path as a log line may carry it: a control character in a file
    // name must not break the line.
    juce::String printable (const juce::String& text)
    {
        juce::String out;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            out += (*p < 0x20 || *p == 0x7f) ? (juce::juce_wchar) '?' : *p;

        return out;
    }

    // Checked as bytes before it becomes text: JUCE mishandles malformed UTF-8.
    bool isSignatureText (const std::string& text)
    {
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
        juce::MemoryOutputStream raw;

        // 64 bytes are 21 groups of three and one byte over, so base64 needs 22 groups of four
        // characters: 88, ending in "==". The decoded size is checked too, because 88 characters
        // with less padding would hold 65 or 66 bytes.
        return text.size() == 88
            && text.find_first_not_of (alphabet) == std::string::npos
            && juce::Base64::convertFromBase64 (raw, text)
            && raw.getDataSize() == 64;
    }
}

namespace ReleaseSignature
{
juce::File fileFor (const juce::File& archive)
{
    return archive.getSiblingFile (archive.getFileName() + ".sig");
}

bool write (const juce::File& archive, const juce::String& productId, const juce::String& platformWord,
            const juce::String& version, const juce::String& privateKeyPem, juce::String& error, Signed* made)
{
    // Digest and check after come from this one open file, so a replaced archive is noticed.
    const platform::ReadOnlyFile opened (archive);
    const auto digest = sha256OfFile (opened);

    if (digest.isEmpty())
    {
        error = "Couldn't read " + archive.getFullPathName() + ".";
        return false;
    }

    const auto signature = ArchiveSignature::sign (privateKeyPem, productId, version, platformWord, digest);

    if (signature.isEmpty())
    {
        error = "Couldn't sign " + archive.getFullPathName() + ": its version holds a control character, or the key is no Ed25519 private key.";
        return false;
    }

    const auto line = signature + "\n";
    const auto target = fileFor (archive);

    if (! platform::replaceFileAtomically (target, juce::MemoryBlock (line.toRawUTF8(), line.getNumBytesAsUTF8())))
    {
        error = "Couldn't write " + target.getFullPathName() + ".";
        return false;
    }

    // This comes after the signature is in place, so on failure the file beside the archive is
    // already the new one, and `made` stays unfilled. The path is opened anew because the first
    // handle goes on meaning the old archive when another is renamed over it.
    if (! opened.isUnchanged() || platform::ReadOnlyFile (archive).identity() != opened.identity())
    {
        error = archive.getFullPathName() + " changed while it was signed. Sign the release folder again.";
        return false;
    }

    if (made != nullptr)
        *made = { opened.identity().size, digest, signature };

    return true;
}

bool read (const juce::File& archive, juce::String& signature, juce::String& error)
{
    const auto file = fileFor (archive);
    signature = {};

    // exists() follows links, so a link whose target is gone looks absent; the second test makes
    // it an error below instead of an unsigned archive.
    if (! file.exists() && ! file.isSymbolicLink())
        return true;

    juce::FileInputStream in (file);

    if (! file.existsAsFile() || in.failedToOpen())
    {
        error = "Couldn't read the signature " + printable (file.getFullPathName()) + "; the download goes out unsigned.";
        return false;
    }

    juce::MemoryBlock bytes;
    // Reads at most 1025 bytes, however long the file is.
    in.readIntoMemoryBlock (bytes, maxFileBytes + 1);
    std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());

    // Only line ends are dropped; a trailing blank makes the text 89 characters long and is
    // refused.
    while (! text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();

    if (! isSignatureText (text))
    {
        error = "The signature " + printable (file.getFullPathName()) + " is not one signature in base64; the download goes out unsigned.";
        return false;
    }

    signature = juce::String (text);
    return true;
}
}
