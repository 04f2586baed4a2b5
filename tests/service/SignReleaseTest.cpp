#include "ReleaseSignature.h"
#include "catalog/Product.h"
#include "install/ArchiveSignature.h"
#include "install/Sha256.h"
#include "platform/Subprocess.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// zav-sign-release run on a release folder of the test's own, with a key of its own.
struct SignRelease : ::testing::Test
{
    test::TempFolder work { "zav-sign-release" };
    juce::File releases = work / "releases";
    juce::File keyFile = work / "key.pem";
    test::KeyPair maker;
    const Product& first = products().getReference (0);
    const Product& second = products().getReference (1);

    void SetUp() override
    {
        ASSERT_TRUE (maker.publicKey.isNotEmpty());
        test::writeFile (keyFile, maker.pem, 0600);
    }

    juce::File archive (const Product& p, const juce::String& platformWord, const juce::String& name)
    {
        return releases.getChildFile ("products/" + p.id + "/" + platformWord + "/" + name);
    }

    platform::ProcessResult sign (juce::StringArray args = {})
    {
        if (args.isEmpty())
            args = { releases.getFullPathName(), keyFile.getFullPathName() };

        args.insert (0, ZAV_SIGN_RELEASE_PATH);
        return platform::runProcess (args);
    }

    static juce::String signatureOf (const juce::File& archive)
    {
        return ReleaseSignature::fileFor (archive).loadFileAsString();
    }

    juce::StringArray everyFile() const
    {
        juce::StringArray names;

        for (auto& f : releases.findChildFiles (juce::File::findFiles, true, "*"))
            names.add (f.getRelativePathFrom (releases));

        names.sort (false);
        return names;
    }
};
}

TEST_F (SignRelease, SignsEveryOfferedArchiveOverItsProductVersionPlatformAndDigest)
{
    struct Release { const Product& product; const char* platformWord; const char* version; };
    const Release offered[] = {
        { first,  "linux", "1.0.0" },
        { first,  "linux", "1.2.0" },
        { first,  "mac",   "1.2.0" },
        { second, "linux", "2.0.0 beta" },
    };

    for (auto& r : offered)
        test::writeFile (archive (r.product, r.platformWord, juce::String (r.version) + ".zip"),
                         r.product.id + " " + r.platformWord + " " + r.version);

    // What the service never offers is left alone.
    test::writeFile (archive (first, "linux", ".1.3.0.zip"), "being copied in");
    test::writeFile (archive (first, "linux", "1.3.0.part"), "being copied in");
    test::writeFile (releases.getChildFile ("products/no-such-product/linux/1.0.0.zip"), "unknown");
    test::writeFile (archive (first, "windows", "1.0.0.zip"), "unknown platform");
    const auto before = everyFile();

    const auto r = sign();
    ASSERT_TRUE (r.succeeded()) << r.errorOutput;
    EXPECT_EQ (r.errorOutput, "");

    for (auto& release : offered)
    {
        SCOPED_TRACE (juce::String (release.platformWord) + " " + release.version);
        const auto zip = archive (release.product, release.platformWord, juce::String (release.version) + ".zip");
        const auto signature = signatureOf (zip);
        const auto digest = sha256OfFile (zip);

        EXPECT_TRUE (signature.endsWith ("\n")) << "one line";
        EXPECT_TRUE (r.output.contains ("Signed " + release.product.id + " " + release.version + " for " + release.platformWord
                                        + ": " + ReleaseSignature::fileFor (zip).getFullPathName() + "\n")) << r.output;

        EXPECT_TRUE (ArchiveSignature::verify (maker.publicKey, release.product.id, release.version, release.platformWord, digest, signature));

        // It passes for no other release of the folder.
        for (auto& other : offered)
        {
            if (&other == &release)
                continue;

            const auto otherDigest = sha256OfFile (archive (other.product, other.platformWord, juce::String (other.version) + ".zip"));
            EXPECT_FALSE (ArchiveSignature::verify (maker.publicKey, other.product.id, other.version, other.platformWord,
                                                    otherDigest, signature)) << other.platformWord << " " << other.version;
        }
    }

    // Exactly one signature per offered archive was added, and nothing else (no temporary file).
    auto expected = before;
    for (auto& release : offered)
        expected.add (archive (release.product, release.platformWord, juce::String (release.version) + ".zip.sig").getRelativePathFrom (releases));
    expected.sort (false);
    EXPECT_EQ (everyFile(), expected);

    // Signed again, an unchanged archive keeps its signature; a replaced one gets a new one.
    const auto kept = archive (first, "linux", "1.0.0.zip"), replaced = archive (first, "linux", "1.2.0.zip");
    const auto keptSignature = signatureOf (kept), oldSignature = signatureOf (replaced);
    test::writeFile (replaced, "a rebuilt 1.2.0");

    const auto again = sign();
    ASSERT_TRUE (again.succeeded()) << again.errorOutput;
    EXPECT_EQ (signatureOf (kept), keptSignature);
    EXPECT_NE (signatureOf (replaced), oldSignature);
    EXPECT_TRUE (ArchiveSignature::verify (maker.publicKey, first.id, "1.2.0", "linux", sha256OfFile (replaced), signatureOf (replaced)));
}

TEST_F (SignRelease, AnArchiveThatCannotBeReadIsToldAndTheOthersAreSigned)
{
    const auto good = archive (first, "linux", "1.0.0.zip"), unreadable = archive (first, "linux", "1.1.0.zip");
    test::writeFile (good, "a good archive");
    ASSERT_EQ (::mkfifo (unreadable.getFullPathName().toRawUTF8(), 0644), 0) << "a pipe where an archive should be";

    const auto r = sign();
    EXPECT_TRUE (r.exited);
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (r.errorOutput, "Couldn't read " + unreadable.getFullPathName() + ".\n");
    EXPECT_TRUE (ArchiveSignature::verify (maker.publicKey, first.id, "1.0.0", "linux", sha256OfFile (good), signatureOf (good)));
    EXPECT_FALSE (ReleaseSignature::fileFor (unreadable).exists());
}

TEST_F (SignRelease, RefusesWithASentenceAndWritesNothing)
{
    const auto zip = archive (first, "linux", "1.0.0.zip");
    test::writeFile (zip, "an archive");
    test::writeFile (work / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n");
    const auto empty = work / "empty";
    empty.createDirectory();

    struct Case { const char* label; juce::StringArray args; int status; juce::String sentence; };
    const Case cases[] = {
        { "no arguments",       { releases.getFullPathName() }, 2, "Use: zav-sign-release FOLDER PRIVATE-KEY.pem" },
        { "no key",             { releases.getFullPathName(), (work / "missing.pem").getFullPathName() }, 1,
                                "Couldn't sign with " + (work / "missing.pem").getFullPathName() + ": it must be an Ed25519 private key in PEM form." },
        { "a text that is no key", { releases.getFullPathName(), (work / "not-a-key.pem").getFullPathName() }, 1,
                                "Couldn't sign with " + (work / "not-a-key.pem").getFullPathName() + ": it must be an Ed25519 private key in PEM form." },
        { "a folder without archives", { empty.getFullPathName(), keyFile.getFullPathName() }, 1,
                                "There is no installer archive in " + empty.getChildFile ("products").getFullPathName() + " to sign." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto r = sign (c.args);
        EXPECT_TRUE (r.exited);
        EXPECT_EQ (r.exitCode, c.status);
        EXPECT_EQ (r.errorOutput, c.sentence + "\n");
        EXPECT_FALSE (ReleaseSignature::fileFor (zip).exists());
    }
}
