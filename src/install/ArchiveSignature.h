#pragma once

#include <juce_core/juce_core.h>

/** The maker's Ed25519 signature over an installer archive as the service
    offers it: the product, its version, the platform and the archive's
    SHA-256 together, so that neither a changed archive nor a genuine one
    offered as another version, product or platform passes. The keys are the
    signing keys of the maker's key document; the first line of the signed text names the
    purpose, so a signature of one kind never passes for the other. */
namespace ArchiveSignature
{
    /** The exact bytes that are signed: the purpose, then one line per field.
        Empty when a field is empty or holds a line break or another control
        character (it could then be read as a field of its own), or when the
        digest is not 64 hexadecimal digits. */
    juce::String message (const juce::String& productId, const juce::String& version,
                          const juce::String& platformWord, const juce::String& sha256);

    /** True when `signature` is the key's signature over the archive's offer. */
    bool verify (const juce::String& publicKey, const juce::String& productId, const juce::String& version,
                 const juce::String& platformWord, const juce::String& sha256, const juce::String& signature);

    /** Signs the offer with a private key in PEM form; empty when the key
        cannot be used or a field cannot be signed (see message). */
    juce::String sign (const juce::String& privateKeyPem, const juce::String& productId, const juce::String& version,
                       const juce::String& platformWord, const juce::String& sha256);

    /** The download's check, made before anything of the archive is kept or
        unpacked: true when a signing key that the key document `keysText`
        names made the signature for this computer's platform; otherwise
        false with the sentence in `error`. The key document must have been
        judged trustworthy already (MetadataTrust). */
    bool check (const juce::String& keysText, const juce::String& productId, const juce::String& version,
                const juce::String& sha256, const juce::String& signature, juce::String& error);
}
