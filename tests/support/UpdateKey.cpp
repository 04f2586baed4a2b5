/*
 * Makes the keys, key documents and signed metadata that tests of updates need. The root key signs
 * key documents; the signing key is named in them and signs releases and metadata.
 * KeyDocumentMaker builds a document from its fields, keyDocument keeps one default text for the
 * run, and trustSigningKey wraps such a text in metadata and has MetadataTrust take it.
 */
#include "support/UpdateKey.h"

#include "catalog/Json.h"
#include "catalog/MetadataTrust.h"
#include "install/Ed25519.h"
#include "install/KeyDocument.h"
#include "platform/Locations.h"
#include "update/UpdateSignature.h"

#include <gtest/gtest.h>

#include <ctime>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace test
{
juce::File updateKey()
{
    return juce::File (ZAV_TEST_SOURCE_DIR).getChildFile ("support/update-key.pem");
}

juce::File signingKey()
{
    return juce::File (ZAV_TEST_SOURCE_DIR).getChildFile ("support/signing-key.pem");
}

KeyPair::KeyPair()
{
    if (auto* key = EVP_PKEY_Q_keygen (nullptr, nullptr, "ED25519"))
    {
        auto* bio = BIO_new (BIO_s_mem());
        PEM_write_bio_PrivateKey (bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const auto length = BIO_get_mem_data (bio, &data);
        // The bytes belong to the BIO and have no terminating null, so they are copied by length
        // before BIO_free.
        pem = juce::String::fromUTF8 (data, (int) length);
        BIO_free (bio);
        EVP_PKEY_free (key);
    }

    publicKey = UpdateSignature::publicKeyOf (pem);
}

juce::String signedByTheTestKey (const juce::String& version, const juce::String& sha256)
{
    return UpdateSignature::sign (signingKey().loadFileAsString(), platform::word(), version, sha256);
}

juce::String KeyDocumentMaker::text() const
{
    std::vector<std::string> rootKeys, signingKeys;

    for (auto& key : roots.isEmpty() ? juce::StringArray { ed25519::publicKeyOf (updateKey().loadFileAsString()) } : roots)
        rootKeys.push_back (key.toStdString());

    for (auto& key : signing.isEmpty() ? juce::StringArray { ed25519::publicKeyOf (signingKey().loadFileAsString()) } : signing)
        signingKeys.push_back (key.toStdString());

    // Valid documents share one expiry for the whole run, so that the same
    // keys give the same text (another text at the same serial is refused);
    // one made to have expired is measured from now.
    static const auto runStart = (juce::int64) std::time (nullptr);
    // With the default 31536000 seconds, two calls give the same expiry; with -60 it lies one
    // minute before the present call.
    const auto expires = (validSeconds > 0 ? runStart : (juce::int64) std::time (nullptr)) + validSeconds;
    const auto body = keyDocument::unsignedText (serial, expires, rootKeys, signingKeys);
    auto text = juce::String::fromUTF8 (body.c_str());

    // Each key signs the same body, without the signature lines already added, so the order of the
    // signers changes no signature.
    for (auto& pem : signedWith.isEmpty() ? juce::StringArray { updateKey().loadFileAsString() } : signedWith)
        text += "signature " + ed25519::sign (pem, juce::String::fromUTF8 (body.c_str())) + "\n";

    return text;
}

juce::String keyDocument()
{
    // One text for the whole run: another document at the same serial is refused.
    static const auto text = KeyDocumentMaker().text();
    return text;
}

signedMetadata::Reading readAsNewApplication (const juce::File& document, const juce::String& platformWord)
{
    return signedMetadata::read (parseJson (document.loadFileAsString()), {}, 0,
                                 ed25519::publicKeyOf (updateKey().loadFileAsString()), platformWord, (juce::int64) std::time (nullptr));
}

juce::String keysWord (const juce::String& keysText)
{
    // Base64 has no spaces or line breaks, so a text of many lines travels as one argument.
    return juce::Base64::toBase64 (keysText.toRawUTF8(), keysText.getNumBytesAsUTF8());
}
}

namespace test
{
void trustSigningKey (const juce::String& rootPem, const juce::String& signingPem)
{
    // Each key falls back by itself, so a test can replace just one of the two.
    const auto root = rootPem.isNotEmpty() ? rootPem : updateKey().loadFileAsString();
    const auto signer = signingPem.isNotEmpty() ? signingPem : signingKey().loadFileAsString();

    KeyDocumentMaker keys;
    keys.roots = { ed25519::publicKeyOf (root) };
    keys.signing = { ed25519::publicKeyOf (signer) };
    keys.signedWith = { root };

    // The tests' own keys under the one document the test services serve.
    const auto keysText = rootPem.isEmpty() && signingPem.isEmpty() ? keyDocument() : keys.text();
    const auto now = (juce::int64) std::time (nullptr);
    // Two signatures are at work: the root's is inside the key text, and the signer's covers the
    // metadata around it, which is valid for one day (86400 seconds).
    const auto document = signedMetadata::make (signedMetadata::content (platform::word(), 1, now, now + 86400, {}, {}),
                                                keysText, signer);
    const auto reading = MetadataTrust (MetadataTrust::defaultFile(), ed25519::publicKeyOf (root)).take (parseJson (document), now);
    // A refusal marks the test as failed but does not stop it.
    EXPECT_TRUE (reading.accepted()) << reading.sentence;
}
}
