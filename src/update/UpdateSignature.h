#pragma once

#include <juce_core/juce_core.h>

/** Ed25519 signatures over what an update offers: the platform, the version
    and the image's SHA-256 together, so that neither a changed image nor a
    genuine older image offered as a newer version passes. Keys and
    signatures travel as base64 (the raw 32-byte public key; the 64-byte
    signature). */
namespace UpdateSignature
{
    /** The exact bytes that are signed. */
    juce::String message (const juce::String& platformWord, const juce::String& version, const juce::String& sha256);

    /** True when `signature` is the key's signature over the offer. */
    bool verify (const juce::String& publicKey, const juce::String& platformWord, const juce::String& version,
                 const juce::String& sha256, const juce::String& signature);

    /** True when a signing key that the key document `keysText` names made
        the signature over the offer; the document must have been judged
        trustworthy already (MetadataTrust). */
    bool holds (const juce::String& keysText, const juce::String& platformWord, const juce::String& version,
                const juce::String& sha256, const juce::String& signature);

    /** Signs the offer with a private key in PEM form (as `openssl genpkey
        -algorithm ed25519` writes it); empty when the key cannot be used. */
    juce::String sign (const juce::String& privateKeyPem, const juce::String& platformWord, const juce::String& version,
                       const juce::String& sha256);

    /** The raw public key of a PEM private key, as base64; empty when it cannot be read. */
    juce::String publicKeyOf (const juce::String& privateKeyPem);
}
