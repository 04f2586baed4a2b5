/*
 * Signs and checks the offer of an archive, bound to product, version, platform and digest.
 * `sign`, `verify` and `check` all take their bytes from `message`, so the signing and checking
 * sides can't drift apart. `verify` tests one given public key, while `check` accepts the signing
 * keys named in a key document.
 */
#include "install/ArchiveSignature.h"

#include "install/Ed25519.h"
#include "install/KeyDocument.h"
#include "install/SignedText.h"
#include "platform/Locations.h"

namespace ArchiveSignature
{
juce::String message (const juce::String& productId, const juce::String& version,
                      const juce::String& platformWord, const juce::String& sha256)
{
    return juce::String::fromUTF8 (signedText::archive (productId.toStdString(), version.toStdString(),
                                                        platformWord.toStdString(), sha256.toStdString()).c_str());
}

bool verify (const juce::String& publicKey, const juce::String& productId, const juce::String& version,
             const juce::String& platformWord, const juce::String& sha256, const juce::String& signature)
{
    return ed25519::verify (publicKey, message (productId, version, platformWord, sha256), signature);
}

juce::String sign (const juce::String& privateKeyPem, const juce::String& productId, const juce::String& version,
                   const juce::String& platformWord, const juce::String& sha256)
{
    return ed25519::sign (privateKeyPem, message (productId, version, platformWord, sha256));
}

bool check (const juce::String& keysText, const juce::String& productId, const juce::String& version,
            const juce::String& sha256, const juce::String& signature, juce::String& error)
{
    // The platform word comes from this computer, not the caller, so a signature made for another
    // platform covers different bytes and fails. `error` is written only on failure.
    if (keyDocument::signingKeyHolds (keysText.toStdString(),
                                      message (productId, version, platform::word(), sha256).toStdString(),
                                      signature.toStdString()))
        return true;

    error = "The download is not signed by REZ EVIRA, so nothing was installed.";
    return false;
}
}
