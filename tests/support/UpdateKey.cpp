#include "support/UpdateKey.h"

#include "platform/Locations.h"
#include "update/UpdateSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace test
{
juce::File updateKey()
{
    return juce::File (ZAV_TEST_SOURCE_DIR).getChildFile ("support/update-key.pem");
}

KeyPair::KeyPair()
{
    if (auto* key = EVP_PKEY_Q_keygen (nullptr, nullptr, "ED25519"))
    {
        auto* bio = BIO_new (BIO_s_mem());
        PEM_write_bio_PrivateKey (bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const auto length = BIO_get_mem_data (bio, &data);
        pem = juce::String::fromUTF8 (data, (int) length);
        BIO_free (bio);
        EVP_PKEY_free (key);
    }

    publicKey = UpdateSignature::publicKeyOf (pem);
}

juce::String signedByTheTestKey (const juce::String& version, const juce::String& sha256)
{
    return UpdateSignature::sign (updateKey().loadFileAsString(), platform::word(), version, sha256);
}
}
