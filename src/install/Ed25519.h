#pragma once

#include <juce_core/juce_core.h>

/** Ed25519 signatures over a text's UTF-8 bytes, through libcrypto, for the
    maker's signatures on updates and installer archives. Keys and signatures
    travel as base64 (the raw 32-byte public key; the 64-byte signature). */
namespace ed25519
{
    /** True when `signature` is the key's signature over the message. */
    bool verify (const juce::String& publicKey, const juce::String& message, const juce::String& signature);

    /** Signs the message with a private key in PEM form (as `openssl genpkey
        -algorithm ed25519` writes it); empty when the key cannot be used. */
    juce::String sign (const juce::String& privateKeyPem, const juce::String& message);

    /** The raw public key of a PEM private key, as base64; empty when it cannot be read. */
    juce::String publicKeyOf (const juce::String& privateKeyPem);
}
