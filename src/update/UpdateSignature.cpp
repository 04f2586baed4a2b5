/*
 * Builds one text from the platform, version and SHA-256 and passes it to the Ed25519 code for
 * signing, and to both kinds of check: against one public key, or against the signing keys of a
 * key document. Because all three go through message(), a change to that text also stops earlier
 * signatures from verifying.
 */
#include "update/UpdateSignature.h"

#include "install/Ed25519.h"
#include "install/KeyDocument.h"
#include "install/SignedText.h"

namespace UpdateSignature
{
juce::String message (const juce::String& platformWord, const juce::String& version, const juce::String& sha256)
{
    // fromUTF8 is needed because the plain char pointer constructor expects ASCII; c_str() ends
    // the text at the first null character.
    return juce::String::fromUTF8 (signedText::update (platformWord.toStdString(), version.toStdString(), sha256.toStdString()).c_str());
}

bool verify (const juce::String& publicKey, const juce::String& platformWord, const juce::String& version,
             const juce::String& sha256, const juce::String& signature)
{
    return ed25519::verify (publicKey, message (platformWord, version, sha256), signature);
}

bool holds (const juce::String& keysText, const juce::String& platformWord, const juce::String& version,
            const juce::String& sha256, const juce::String& signature)
{
    return keyDocument::signingKeyHolds (keysText.toStdString(), message (platformWord, version, sha256).toStdString(),
                                         signature.toStdString());
}

juce::String sign (const juce::String& privateKeyPem, const juce::String& platformWord, const juce::String& version,
                   const juce::String& sha256)
{
    return ed25519::sign (privateKeyPem, message (platformWord, version, sha256));
}

juce::String publicKeyOf (const juce::String& privateKeyPem)
{
    return ed25519::publicKeyOf (privateKeyPem);
}
}
