#include "install/ArchiveSignature.h"

#include "install/Ed25519.h"
#include "platform/Locations.h"

namespace
{
    bool isField (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return false;

        return text.isNotEmpty();
    }
}

namespace ArchiveSignature
{
juce::String message (const juce::String& productId, const juce::String& version,
                      const juce::String& platformWord, const juce::String& sha256)
{
    const auto digest = sha256.toLowerCase();

    if (! isField (productId) || ! isField (version) || ! isField (platformWord)
        || digest.length() != 64 || ! digest.containsOnly ("0123456789abcdef"))
        return {};

    return "REZ EVIRA Zuviver installer archive\n"
           "product " + productId + "\n"
           "version " + version + "\n"
           "platform " + platformWord + "\n"
           "sha256 " + digest + "\n";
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

bool check (const juce::String& publicKey, const juce::String& productId, const juce::String& version,
            const juce::String& sha256, const juce::String& signature, juce::String& error)
{
    if (publicKey.isEmpty() || verify (publicKey, productId, version, platform::word(), sha256, signature))
        return true;

    error = "The download is not signed by REZ EVIRA, so nothing was installed.";
    return false;
}
}
