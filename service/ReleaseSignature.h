#pragma once

#include <juce_core/juce_core.h>

/** The maker's signature of a release archive, kept in a file beside it
    named after it with ".sig" added (`<version>.zip.sig`): on one line, the
    base64 text of the Ed25519 signature over the archive's product, version,
    platform and digest (ArchiveSignature). zav-sign-release writes it; the
    service sends it with the download. */
namespace ReleaseSignature
{
    /** Where the signature of the archive lies. */
    juce::File fileFor (const juce::File& archive);

    /** Signs the archive as the product's release for the platform at the
        version, with the digest of the bytes it holds, and puts the signature
        beside it by rename. False, with a sentence in `error`, when the
        archive cannot be read or signed, the signature cannot be written, or
        the archive was replaced or changed while it was signed (its signature
        then needs writing again). */
    /** What a signed archive is: its size, digest and the signature written. */
    struct Signed
    {
        juce::int64 size = 0;
        juce::String sha256, signature;
    };

    bool write (const juce::File& archive, const juce::String& productId, const juce::String& platformWord,
                const juce::String& version, const juce::String& privateKeyPem, juce::String& error,
                Signed* made = nullptr);

    /** The signature beside the archive, for the download answer. True with
        `signature` empty when there is none, or with its text when the file
        holds one signature's base64; false, with `signature` empty and a
        sentence in `error`, when the file cannot be read or holds anything
        else. Whose key made it is not looked at: the service has none. */
    bool read (const juce::File& archive, juce::String& signature, juce::String& error);
}
