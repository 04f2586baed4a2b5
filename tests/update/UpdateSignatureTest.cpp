/*
 * Checks the signature that ties an update image to its maker, first with direct sign and verify
 * calls and then through the whole update job. For the job, the real publishing tool writes the
 * manifest that SelfUpdate reads, and the cases vary who signed and which key is built in. A
 * refusal has to come before the image is opened, which is judged from the folders that appear in
 * the private temporary folder. The last test compares the key printed by the tool with the
 * generated one.
 */
#include "platform/Locations.h"
#include "platform/Subprocess.h"
#include "support/FoldersMade.h"
#include "support/PanelProbe.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"
#include "support/ZipMaker.h"
#include "update/SelfUpdate.h"
#include "update/UpdateSignature.h"

#include <gtest/gtest.h>

namespace
{
using test::KeyPair;

// "ab" repeated 32 times gives 64 hex digits, the length of a SHA-256 digest. It consists of
// letters so that the upper-case check below really changes it.
const juce::String digest = juce::String::repeatedString ("ab", 32);
}

TEST (UpdateSignature, OnlyTheMakersKeyOverThisVersionAndDigestPasses)
{
    const KeyPair maker, other;
    // With an empty key the refusals below would pass for the wrong reason, as verify() turns an
    // empty key down anyway.
    ASSERT_TRUE (maker.publicKey.isNotEmpty());

    const auto signature = UpdateSignature::sign (maker.pem, "linux", "0.2.0", digest);
    ASSERT_TRUE (signature.isNotEmpty());

    EXPECT_TRUE (UpdateSignature::verify (maker.publicKey, "linux", "0.2.0", digest, signature));
    // The letter case of the digest doesn't matter: "ABAB…" passes with a signature made over
    // "abab…".
    EXPECT_TRUE (UpdateSignature::verify (maker.publicKey, "linux", "0.2.0", digest.toUpperCase(), signature));
    // From here on each refused call differs from the first accepted one in a single argument, so
    // each shows that this argument counts.
    EXPECT_FALSE (UpdateSignature::verify (other.publicKey, "linux", "0.2.0", digest, signature)) << "another key";
    EXPECT_FALSE (UpdateSignature::verify (maker.publicKey, "linux", "0.9.0", digest, signature)) << "an older image offered as newer";
    EXPECT_FALSE (UpdateSignature::verify (maker.publicKey, "mac", "0.2.0", digest, signature)) << "another platform";
    EXPECT_FALSE (UpdateSignature::verify (maker.publicKey, "linux", "0.2.0", juce::String::repeatedString ("cd", 32), signature)) << "another image";
    EXPECT_FALSE (UpdateSignature::verify (maker.publicKey, "linux", "0.2.0", digest, "")) << "none";
    EXPECT_FALSE (UpdateSignature::verify (maker.publicKey, "linux", "0.2.0", digest, "not base64 !")) << "garbage";
    EXPECT_FALSE (UpdateSignature::verify ("", "linux", "0.2.0", digest, signature)) << "no key";
    // A key that can't be read gives an empty signature, which is why callers test the result with
    // isNotEmpty().
    EXPECT_TRUE (UpdateSignature::sign ("no key", "linux", "0.2.0", digest).isEmpty());
}

namespace
{
// The update job with a built-in key against the real service, replacing an
// application folder of the test's own: the path that opens the image.
struct SignedUpdate : ::testing::Test
{
    test::IsolatedUser user;
    test::RunningService service;
    test::TempFolder work { "zav-signed" };
    juce::File app = user.root / "Applications/REZ EVIRA Zuviver.app";
    KeyPair maker;

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make the image";
    }

    struct Outcome
    {
        bool ok = false;
        juce::String text;
        bool replaced = false;
        juce::StringArray opened;   // folders made in the private folder while the job ran
    };

    // Publishes an image with the real tool, signed with `signer` when given,
    // and runs one job against the old application.
    Outcome publishAndRun (const KeyPair* signer, const KeyPair* builtIn)
    {
        // Called several times within one test, and an accepted update leaves the new files
        // behind, so each run begins with a fresh old application.
        app.deleteRecursively();
        test::writeFile (app.getChildFile ("zuviver"), "old", 0755);

        const auto image = test::appImage (work.path());

        // The private key is an optional last argument; without it the tool publishes the image
        // unsigned.
        juce::StringArray args { ZAV_PUBLISH_PATH, service.releases.path().getFullPathName(), platform::word(), "0.2.0",
                                 image.getFullPathName(), service.base() };

        if (signer != nullptr)
        {
            test::writeFile (work / "key.pem", signer->pem, 0600);
            args.add ((work / "key.pem").getFullPathName());
        }

        const auto published = platform::runProcess (args);
        EXPECT_TRUE (published.succeeded()) << published.errorOutput;

        // The maker's key vouches for itself as the signing key, as after a catalog fetch.
        if (builtIn != nullptr)
            test::trustSigningKey (builtIn->pem, builtIn->pem);

        SelfUpdate update;
        update.app = app;
        // An empty key stands for a build without one, where the digest alone decides.
        update.publicKey = builtIn != nullptr ? builtIn->publicKey : juce::String();
        // Read straight from the file that the tool has just written; the image itself still comes
        // from the service.
        update.manifest = juce::JSON::parse (service.releases.path().getChildFile ("downloads/connect.json"));
        EXPECT_TRUE (update.available());

        Outcome outcome;
        // Watching has to begin before the job does, because the job removes its folders again and
        // a look afterwards would find nothing.
        test::FoldersMade made (platform::privateTempFolder());
        // If the watch had failed, the list would stay empty and the refused cases would seem to
        // have opened nothing.
        EXPECT_TRUE (made.isWatching());

        bool done = false;
        update.downloadAndInstall (nullptr, [&] (bool ok, juce::String text) { outcome.ok = ok; outcome.text = text; done = true; });
        EXPECT_TRUE (test::pumpUntil ([&] { return done; }, 30000));

        // The old application has no marker, so "new" can only come from the image; a missing file
        // reads as an empty string.
        outcome.replaced = app.getChildFile ("res/marker.txt").loadFileAsString() == "new";
        outcome.opened = made.names();
        return outcome;
    }
};
}

TEST_F (SignedUpdate, AKeyInTheBuildRequiresItsSignatureBeforeTheImageIsOpened)
{
    const KeyPair stranger;
    ASSERT_TRUE (maker.publicKey.isNotEmpty());

    // The folder lets both sign, so that the publishing tool goes ahead and the application has to tell.
    service.nameSigningKeys ({ maker.pem, stranger.pem });

    struct Case { const char* label; const KeyPair* signer; const KeyPair* builtIn; bool accepted; };
    // The first row shows that the set-up works at all, so the refusals in the next two come from
    // the signature. Both expect the same sentence, whether the signature is missing or by another
    // key.
    const Case cases[] = {
        { "signed by the maker",               &maker,    &maker,  true },
        { "not signed",                        nullptr,   &maker,  false },
        { "signed by someone else",            &stranger, &maker,  false },
        { "no key built in: the digest alone", nullptr,   nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto outcome = publishAndRun (c.signer, c.builtIn);

        if (c.accepted)
        {
            EXPECT_TRUE (outcome.ok) << outcome.text;
            EXPECT_TRUE (outcome.replaced);
            EXPECT_FALSE (outcome.opened.isEmpty()) << "the app is taken from the opened image";
        }
        else
        {
            EXPECT_FALSE (outcome.ok);
            EXPECT_EQ (outcome.text, "The update is not signed by REZ EVIRA, so it was not installed.");
            EXPECT_FALSE (outcome.replaced);
            EXPECT_TRUE (outcome.opened.isEmpty()) << "nothing was opened: " << outcome.opened.joinIntoString (", ");
        }
    }
}

TEST_F (SignedUpdate, ThePublishingToolPrintsThePublicKeyOfItsPrivateKey)
{
    test::writeFile (work / "key.pem", maker.pem, 0600);
    const auto r = platform::runProcess ({ ZAV_PUBLISH_PATH, "--public-key", (work / "key.pem").getFullPathName() });
    ASSERT_TRUE (r.succeeded()) << r.errorOutput;
    // publishAndRun() uses text of this same form as the built-in key, so what the tool prints can
    // be built in as it stands, apart from the line end trimmed here.
    EXPECT_EQ (r.output.trim(), maker.publicKey);
}
