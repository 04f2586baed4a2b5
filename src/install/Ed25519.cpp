#include "install/Ed25519.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace
{
    struct KeyFree    { void operator() (EVP_PKEY* k) const   { EVP_PKEY_free (k); } };
    struct ContextFree { void operator() (EVP_MD_CTX* c) const { EVP_MD_CTX_free (c); } };
    struct BioFree    { void operator() (BIO* b) const        { BIO_free (b); } };

    using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
    using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

    juce::MemoryBlock fromBase64 (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        return juce::Base64::convertFromBase64 (out, text.trim()) ? out.getMemoryBlock() : juce::MemoryBlock();
    }

    Key privateKey (const juce::String& pem)
    {
        std::unique_ptr<BIO, BioFree> bio (BIO_new_mem_buf (pem.toRawUTF8(), (int) pem.getNumBytesAsUTF8()));
        return Key (bio != nullptr ? PEM_read_bio_PrivateKey (bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }
}

namespace ed25519
{
bool verify (const juce::String& publicKey, const juce::String& message, const juce::String& signature)
{
    const auto raw = fromBase64 (publicKey);
    const auto sig = fromBase64 (signature);

    if (raw.getSize() != 32 || sig.getSize() != 64 || message.isEmpty())
        return false;

    Key key (EVP_PKEY_new_raw_public_key (EVP_PKEY_ED25519, nullptr, static_cast<const unsigned char*> (raw.getData()), raw.getSize()));
    Context context (EVP_MD_CTX_new());

    return key != nullptr && context != nullptr
        && EVP_DigestVerifyInit (context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify (context.get(), static_cast<const unsigned char*> (sig.getData()), sig.getSize(),
                             reinterpret_cast<const unsigned char*> (message.toRawUTF8()), message.getNumBytesAsUTF8()) == 1;
}

juce::String sign (const juce::String& privateKeyPem, const juce::String& message)
{
    const auto key = privateKey (privateKeyPem);
    Context context (EVP_MD_CTX_new());
    unsigned char signature[64];
    size_t length = sizeof (signature);

    if (message.isEmpty() || key == nullptr || context == nullptr || EVP_PKEY_id (key.get()) != EVP_PKEY_ED25519
        || EVP_DigestSignInit (context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign (context.get(), signature, &length,
                           reinterpret_cast<const unsigned char*> (message.toRawUTF8()), message.getNumBytesAsUTF8()) != 1)
        return {};

    return juce::Base64::toBase64 (signature, length);
}

juce::String publicKeyOf (const juce::String& privateKeyPem)
{
    const auto key = privateKey (privateKeyPem);
    unsigned char raw[32];
    size_t length = sizeof (raw);

    if (key == nullptr || EVP_PKEY_id (key.get()) != EVP_PKEY_ED25519
        || EVP_PKEY_get_raw_public_key (key.get(), raw, &length) != 1)
        return {};

    return juce::Base64::toBase64 (raw, length);
}
}
