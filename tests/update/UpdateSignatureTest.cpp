#include "install/Sha256.h"
#include "platform/Locations.h"
#include "platform/Subprocess.h"
#include "support/PanelProbe.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"
#include "update/SelfUpdate.h"
#include "update/UpdateSignature.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace
{
// A key pair of the test's own, as PEM private key and base64 public key.
struct KeyPair
{
    juce::String pem, publicKey;

    KeyPair()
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
};

const juce::String digest = juce::String::repeatedString ("ab", 32);
}

TEST (UpdateSignature, OnlyTheMakersKeyOverThisVersionAndDigestPasses)
{
    const KeyPair maker, other;
    ASSERT_TRUE (maker.publicKey.isNotEmpty());

    const auto signature = UpdateSignature::sign (maker.pem, "linux", "0.2.0", digest);
    ASSERT_TRUE (signature.isNotEmpty());

    EXPECT_TRUE (UpdateSignature::verify (maker.publicKey, "linux", "0.2.0", digest, signature));
    EXPECT_TRUE (UpdateSignature::verify (maker.publicKey, "linux", "0.2.0", digest.toUpperCase(), signature));
    EXPECT_FALSE (UpdateSignature::verify (other.publicKey, "linux", "0.2.0", digest, signature)) << "another key";
    EXPECT_FALSE (UpdateSignature::verify (maker.publicKey, "linux", "0.9.0", digest, signature)) << "an older image offered as newer";
    EXPECT_FALSE (UpdateSignature::verify (maker.publicKey, "mac", "0.2.0", digest, signature)) << "another platform";
    EXPECT_FALSE (UpdateSignature::verify (maker.publicKey, "linux", "0.2.0", juce::String::repeatedString ("cd", 32), signature)) << "another image";
    EXPECT_FALSE (UpdateSignature::verify (maker.publicKey, "linux", "0.2.0", digest, "")) << "none";
    EXPECT_FALSE (UpdateSignature::verify (maker.publicKey, "linux", "0.2.0", digest, "not base64 !")) << "garbage";
    EXPECT_FALSE (UpdateSignature::verify ("", "linux", "0.2.0", digest, signature)) << "no key";
    EXPECT_TRUE (UpdateSignature::sign ("no key", "linux", "0.2.0", digest).isEmpty());
}

namespace
{
// The update job with a built-in key, against the real service; a dry run, so nothing is replaced.
struct SignedUpdate : ::testing::Test
{
    test::IsolatedUser user;
    test::RunningService service;
    test::TempFolder work { "zav-signed" };
    KeyPair maker;

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make update images";

        user.env.set ("ZAV_UPDATE_DRYRUN", "1");
    }

    // Publishes an image with the real tool, signed with `key` when given, and runs one job.
    std::pair<bool, juce::String> publishAndRun (const juce::String& key, const juce::String& builtInKey)
    {
        const auto image = test::appImage (work.path());
        juce::StringArray args { ZAV_PUBLISH_PATH, service.releases.path().getFullPathName(), platform::word(), "0.2.0",
                                 image.getFullPathName(), service.base() };

        if (key.isNotEmpty())
        {
            test::writeFile (work / "key.pem", key, 0600);
            args.add ((work / "key.pem").getFullPathName());
        }

        const auto published = platform::runProcess (args);
        EXPECT_TRUE (published.succeeded()) << published.errorOutput;

        SelfUpdate update;
        update.publicKey = builtInKey;
        update.manifest = juce::JSON::parse (service.releases.path().getChildFile ("downloads/connect.json"));
        EXPECT_TRUE (update.available());

        std::pair<bool, juce::String> result;
        bool done = false;
        update.downloadAndInstall (nullptr, [&] (bool ok, juce::String text) { result = { ok, text }; done = true; });
        EXPECT_TRUE (test::pumpUntil ([&] { return done; }, 30000));
        return result;
    }
};
}

TEST_F (SignedUpdate, AKeyInTheBuildRequiresItsSignature)
{
    const auto refused = std::make_pair (false, juce::String ("The update is not signed by REZ EVIRA, so it was not installed."));
    const KeyPair stranger;

    EXPECT_TRUE (publishAndRun (maker.pem, maker.publicKey).first) << "signed by the maker";
    EXPECT_EQ (publishAndRun ({}, maker.publicKey), refused) << "not signed";
    EXPECT_EQ (publishAndRun (stranger.pem, maker.publicKey), refused) << "signed by someone else";
    EXPECT_TRUE (publishAndRun ({}, {}).first) << "no key built in: the digest alone";
    EXPECT_FALSE (platform::privateTempFolder().getChildFile ("VOZ-Urovove-zududo-ruruz").exists()) << "nothing was opened";
}

TEST_F (SignedUpdate, ThePublishingToolPrintsThePublicKeyOfItsPrivateKey)
{
    test::writeFile (work / "key.pem", maker.pem, 0600);
    const auto r = platform::runProcess ({ ZAV_PUBLISH_PATH, "--public-key", (work / "key.pem").getFullPathName() });
    ASSERT_TRUE (r.succeeded()) << r.errorOutput;
    EXPECT_EQ (r.output.trim(), maker.publicKey);
}
