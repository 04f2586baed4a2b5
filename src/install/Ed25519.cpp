/*
 * Signs text and derives public keys from a PEM private key through libcrypto, and leaves
 * verifying to ed25519Holds. Signing and key derivation each parse the PEM anew through
 * privateKey, so no key outlives a call, and each answers a failure with an empty string.
 */
#include "install/Ed25519.h"

#include "install/Ed25519Check.h"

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

    Key privateKey (const juce::String& pem)
    {
        // The BIO reads the string's own memory without copying it, so `pem` has to stay alive
        // until the key is parsed.
        std::unique_ptr<BIO, BioFree> bio (BIO_new_mem_buf (pem.toRawUTF8(), (int) pem.getNumBytesAsUTF8()));
        return Key (bio != nullptr ? PEM_read_bio_PrivateKey (bio.get(), nullptr, nullptr, nullptr) : nullptr);
    }
}

namespace ed25519
{
bool verify (const juce::String& publicKey, const juce::String& message, const juce::String& signature)
{
    return ed25519Holds (publicKey.toStdString(), message.toStdString(), signature.toStdString());
}

juce::String sign (const juce::String& privateKeyPem, const juce::String& message)
{
    const auto key = privateKey (privateKeyPem);
    Context context (EVP_MD_CTX_new());
    unsigned char signature[64];
    // Goes in as the room in the buffer and comes back as the bytes written: 64, which make 88
    // base64 characters.
    size_t length = sizeof (signature);

    // An empty message is refused here because ed25519Holds refuses one too. No digest is named,
    // since Ed25519 does its own hashing and takes the message in one call.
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
