#include "ReleaseMetadata.h"
#include "ReleaseSignature.h"
#include "catalog/Json.h"
#include "catalog/Product.h"
#include "catalog/SignedMetadata.h"
#include "install/ArchiveSignature.h"
#include "install/Ed25519.h"
#include "install/KeyDocument.h"
#include "install/Sha256.h"
#include "platform/FolderLock.h"
#include "platform/Subprocess.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"
#include "update/UpdateSignature.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include <sys/stat.h>

namespace
{
// zav-sign-release run on a release folder of the test's own, with a signing
// key of its own that the folder's key document (signed by the tests' root) names.
struct SignRelease : ::testing::Test
{
    test::IsolatedUser user;
    test::TempFolder work { "zav-sign-release" };
    juce::File releases = work / "releases";
    juce::File keyFile = work / "key.pem";
    juce::File keysFile = ReleaseMetadata::keysFile (releases);
    test::KeyPair maker;
    const Product& first = products().getReference (0);
    const Product& second = products().getReference (1);

    void SetUp() override
    {
        ASSERT_TRUE (maker.publicKey.isNotEmpty());
        test::writeFile (keyFile, maker.pem, 0600);
        test::writeFile (keysFile, keysNaming (maker.publicKey).text());
    }

    static test::KeyDocumentMaker keysNaming (const juce::String& signingKey)
    {
        test::KeyDocumentMaker keys;
        keys.signing = { signingKey };
        return keys;
    }

    juce::File document (const juce::String& platformWord) const
    {
        return ReleaseMetadata::documentFor (releases, platformWord);
    }

    signedMetadata::Reading metadata (const juce::String& platformWord) const
    {
        return test::readAsNewApplication (document (platformWord), platformWord);
    }

    // A document signed with the signing key, as an earlier signing would have left it.
    void plantDocument (const juce::String& platformWord, juce::uint64 serial) const
    {
        const auto now = (juce::int64) std::time (nullptr);
        const auto content = signedMetadata::content (platformWord, serial, now, now + 86400, {}, {});
        test::writeFile (document (platformWord), signedMetadata::make (content, keysFile.loadFileAsString(), maker.pem));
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

    // Every file of the release folder with its digest, to tell whether anything changed.
    std::map<juce::String, juce::String> everyFileWithContent() const
    {
        std::map<juce::String, juce::String> files;

        for (auto& f : releases.findChildFiles (juce::File::findFiles, true, "*"))
            files[f.getRelativePathFrom (releases)] = sha256OfFile (f);

        return files;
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

    // Exactly one signature per offered archive was added, and each platform's metadata, and nothing else (no temporary file).
    auto expected = before;
    for (auto& release : offered)
        expected.add (archive (release.product, release.platformWord, juce::String (release.version) + ".zip.sig").getRelativePathFrom (releases));
    expected.add ("downloads/metadata-linux.json");
    expected.add ("downloads/metadata-mac.json");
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
    EXPECT_EQ (r.errorOutput, "Couldn't read " + unreadable.getFullPathName() + ".\n"
                              "The metadata was not signed, as not every archive was.\n");
    EXPECT_TRUE (ArchiveSignature::verify (maker.publicKey, first.id, "1.0.0", "linux", sha256OfFile (good), signatureOf (good)));
    EXPECT_FALSE (ReleaseSignature::fileFor (unreadable).exists());
    EXPECT_FALSE (document ("linux").exists());
}

TEST_F (SignRelease, RefusesWithASentenceAndWritesNothing)
{
    const auto zip = archive (first, "linux", "1.0.0.zip");
    test::writeFile (zip, "an archive");
    test::writeFile (work / "not-a-key.pem", "-----BEGIN PRIVATE KEY-----\nnonsense\n-----END PRIVATE KEY-----\n");
    const auto empty = work / "empty";
    empty.createDirectory();

    const auto days = juce::String ("zav-sign-release takes --days with a number of days from 1 to 366.");

    struct Case { const char* label; juce::StringArray args; int status; juce::String sentence; };
    const Case cases[] = {
        { "no arguments",       { releases.getFullPathName() }, 2, "Use: zav-sign-release FOLDER SIGNING-KEY.pem [--days N] [--refresh]" },
        { "no days",            { releases.getFullPathName(), keyFile.getFullPathName(), "--days" }, 2, days },
        { "no day",             { releases.getFullPathName(), keyFile.getFullPathName(), "--days", "0" }, 2, days },
        { "over a year",        { releases.getFullPathName(), keyFile.getFullPathName(), "--days", "367" }, 2, days },
        { "days not a number",  { "--days", "14d", releases.getFullPathName(), keyFile.getFullPathName() }, 2, days },
        { "no key",             { releases.getFullPathName(), (work / "missing.pem").getFullPathName() }, 1,
                                "Couldn't sign with " + (work / "missing.pem").getFullPathName() + ": it must be an Ed25519 private key in PEM form." },
        { "a text that is no key", { releases.getFullPathName(), (work / "not-a-key.pem").getFullPathName() }, 1,
                                "Couldn't sign with " + (work / "not-a-key.pem").getFullPathName() + ": it must be an Ed25519 private key in PEM form." },
        { "a folder without archives", { empty.getFullPathName(), keyFile.getFullPathName() }, 1,
                                "There is no installer archive in " + empty.getChildFile ("products").getFullPathName() + " to sign." },
        { "nothing to refresh", { releases.getFullPathName(), keyFile.getFullPathName(), "--refresh" }, 1,
                                "There is no metadata in " + releases.getChildFile ("downloads").getFullPathName()
                                + " to sign again; sign the folder without --refresh first." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto r = sign (c.args);
        EXPECT_TRUE (r.exited);
        EXPECT_EQ (r.exitCode, c.status);

        if (c.status == 2 && ! c.sentence.startsWith ("Use:"))
            EXPECT_TRUE (r.errorOutput.startsWith (c.sentence + "\nUsage: zav-sign-release ")) << r.errorOutput;
        else
            EXPECT_EQ (r.errorOutput, c.sentence + "\n");

        EXPECT_FALSE (ReleaseSignature::fileFor (zip).exists());
        EXPECT_FALSE (releases.getChildFile ("downloads").exists());
    }
}

TEST_F (SignRelease, WritesEachPlatformsMetadataWithItsNewestArchivesAndTheAppEntry)
{
    // The newest by version number, which by name comes neither first nor last.
    for (auto* version : { "1.0.9", "1.2.0", "1.10.0" })
        test::writeFile (archive (first, "linux", juce::String (version) + ".zip"), juce::String ("first ") + version);

    test::writeFile (archive (second, "linux", "2.0.0.zip"), "second 2.0.0");
    test::writeFile (archive (second, "linux", ".3.0.0.zip"), "being copied in");

    // The application is published for the Mac alone, and signed; an unsigned entry goes into no metadata.
    const auto manifest = parseJson (R"({ "mac":   { "url": "https://rezevira.test/downloads/a.dmg", "version": "0.3.0", "size": 5000,
                                                      "sha256": ")" + juce::String::repeatedString ("ab", 32) + R"(", "signature": ")"
                                                      + UpdateSignature::sign (keyFile.loadFileAsString(), "mac", "0.3.0", juce::String::repeatedString ("ab", 32)) + R"(" },
                                          "linux": { "url": "https://rezevira.test/downloads/a.zip", "version": "0.3.0", "size": 6000,
                                                     "sha256": ")" + juce::String::repeatedString ("cd", 32) + R"(" } })");
    test::writeFile (releases.getChildFile ("downloads/connect.json"), juce::JSON::toString (manifest));

    struct Case { const char* label; juce::StringArray more; int days; };
    const Case cases[] = {
        { "valid for the default two weeks", {}, 14 },
        { "valid for 30 days", { "--days", "30" }, 30 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::StringArray args { releases.getFullPathName(), keyFile.getFullPathName() };
        args.addArray (c.more);
        const auto r = sign (args);
        ASSERT_TRUE (r.succeeded()) << r.errorOutput;
        EXPECT_EQ (r.errorOutput, "");

        for (auto* platformWord : { "linux", "mac" })
            EXPECT_TRUE (r.output.contains ("Signed the metadata for " + juce::String (platformWord) + ", valid until "))
                << r.output;

        const auto linux = metadata ("linux");
        ASSERT_TRUE (linux.accepted()) << linux.sentence;
        EXPECT_EQ (linux.keysText, keysFile.loadFileAsString()) << "the folder's key document goes with it";
        EXPECT_EQ (linux.expires - linux.signedAt, (juce::int64) c.days * 86400);
        EXPECT_FALSE (linux.content.hasProperty ("app"));

        const auto* entries = linux.content["products"].getArray();
        ASSERT_NE (entries, nullptr);
        ASSERT_EQ (entries->size(), 2);

        struct Newest { const Product& product; const char* version; };
        const Newest newest[] = { { first, "1.10.0" }, { second, "2.0.0" } };

        for (int i = 0; i < 2; ++i)
        {
            const auto& e = entries->getReference (i);
            const auto zip = archive (newest[i].product, "linux", juce::String (newest[i].version) + ".zip");
            EXPECT_EQ (e["id"].toString(), newest[i].product.id);
            EXPECT_EQ (e["version"].toString(), newest[i].version);
            EXPECT_EQ ((juce::int64) e["size"], zip.getSize());
            EXPECT_EQ (e["sha256"].toString(), sha256OfFile (zip));
            EXPECT_EQ (e["signature"].toString() + "\n", signatureOf (zip));
        }

        const auto mac = metadata ("mac");
        ASSERT_TRUE (mac.accepted()) << mac.sentence;
        EXPECT_EQ (mac.content["products"].getArray()->size(), 0);
        EXPECT_EQ (juce::JSON::toString (mac.content["app"]), juce::JSON::toString (manifest["mac"]));
    }

    // A platform with no archive, no signed entry and no metadata before gets none.
    releases.getChildFile ("downloads").deleteRecursively();
    ASSERT_TRUE (sign().succeeded());
    EXPECT_TRUE (metadata ("linux").accepted());
    EXPECT_FALSE (document ("mac").exists());
}

TEST_F (SignRelease, TheSerialGrowsWithEachSigningAndNeverFallsBelowTheTime)
{
    test::writeFile (archive (first, "linux", "1.0.0.zip"), "an archive");
    const auto start = (juce::uint64) std::time (nullptr);

    struct Case { const char* label; juce::uint64 serialBefore; juce::uint64 lowest; bool exactly; };
    const Case cases[] = {
        { "no metadata before",                0,              start,          false },
        { "metadata with a low serial before", 5,              start,          false },
        { "metadata with a serial ahead",      start + 100000, start + 100001, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        document ("linux").deleteFile();

        if (c.serialBefore != 0)
            plantDocument ("linux", c.serialBefore);

        ASSERT_TRUE (sign().succeeded());
        const auto signedOnce = metadata ("linux");
        ASSERT_TRUE (signedOnce.accepted()) << signedOnce.sentence;

        if (c.exactly)
            EXPECT_EQ (signedOnce.serial, c.lowest);
        else
            EXPECT_GE (signedOnce.serial, c.lowest);

        for (auto* mode : { "", "--refresh" })
        {
            SCOPED_TRACE (mode);
            const auto before = metadata ("linux").serial;
            juce::StringArray args { releases.getFullPathName(), keyFile.getFullPathName() };

            if (*mode != 0)
                args.add (mode);

            ASSERT_TRUE (sign (args).succeeded());
            EXPECT_GT (metadata ("linux").serial, before);
        }
    }
}

TEST_F (SignRelease, RefreshSignsTheSameContentAgainWithoutReadingTheArchives)
{
    const auto zip = archive (first, "linux", "1.0.0.zip");
    test::writeFile (zip, "an archive");
    test::writeFile (archive (second, "mac", "2.0.0.zip"), "a Mac archive");
    ASSERT_TRUE (sign().succeeded());

    const auto before = metadata ("linux");
    ASSERT_TRUE (before.accepted()) << before.sentence;
    const auto signature = signatureOf (zip);

    // What a signing that read the archives would notice: a changed one, a
    // newer one, and one it could not read at all.
    test::writeFile (zip, "a rebuilt archive");
    test::writeFile (archive (first, "linux", "1.1.0.zip"), "a newer archive");
    ASSERT_TRUE (archive (second, "linux", "2.0.0.zip").getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (archive (second, "linux", "2.0.0.zip").getFullPathName().toRawUTF8(), 0644), 0);

    // A key document signed anew meanwhile goes out with the refreshed metadata.
    auto renewed = keysNaming (maker.publicKey);
    renewed.serial = 2;
    test::writeFile (keysFile, renewed.text());

    const auto r = sign ({ releases.getFullPathName(), keyFile.getFullPathName(), "--refresh", "--days", "30" });
    ASSERT_TRUE (r.succeeded()) << r.errorOutput;
    EXPECT_FALSE (r.output.contains ("Signed " + first.id)) << r.output;
    EXPECT_TRUE (r.output.contains ("Signed the metadata for linux")) << r.output;
    EXPECT_TRUE (r.output.contains ("Signed the metadata for mac")) << r.output;

    const auto after = metadata ("linux");
    ASSERT_TRUE (after.accepted()) << after.sentence;
    EXPECT_EQ (juce::JSON::toString (after.content["products"]), juce::JSON::toString (before.content["products"]));
    EXPECT_EQ (after.content.hasProperty ("app"), before.content.hasProperty ("app"));
    EXPECT_GT (after.serial, before.serial);
    EXPECT_GE (after.signedAt, before.signedAt);
    EXPECT_EQ (after.expires - after.signedAt, (juce::int64) 30 * 86400);
    EXPECT_EQ (after.keysText, keysFile.loadFileAsString());

    EXPECT_EQ (signatureOf (zip), signature) << "the archive was not signed again";
    EXPECT_FALSE (ReleaseSignature::fileFor (archive (first, "linux", "1.1.0.zip")).exists());
    EXPECT_TRUE (metadata ("mac").accepted());
}

TEST_F (SignRelease, RefusalsLeaveEveryFileAsItWas)
{
    const auto zip = archive (first, "linux", "1.0.0.zip");
    test::writeFile (zip, "an archive");
    ASSERT_TRUE (sign().succeeded());

    // A changed archive: a signing that went ahead would write its signature again.
    test::writeFile (zip, "a rebuilt archive");

    const auto genuineKeys = keysFile.loadFileAsString();
    auto expiredMaker = keysNaming (maker.publicKey);
    expiredMaker.validSeconds = -86400;
    const auto expired = expiredMaker.text();
    keyDocument::Keys expiredRead;
    ASSERT_TRUE (keyDocument::parse (expired.toStdString(), expiredRead));

    // The signing key replaced in the key document, the archives and the metadata still signed with the old one.
    const test::KeyPair replacement;
    const auto replacementFile = work / "replacement.pem";
    test::writeFile (replacementFile, replacement.pem, 0600);

    const auto keysPath = keysFile.getFullPathName();
    const auto documentPath = document ("linux").getFullPathName();
    const auto notKept = "The metadata " + documentPath + " is not signed with a key that " + keysPath
                       + " names, so nothing of it is kept; sign the folder again with zav-sign-release.";
    const auto altered = document ("linux").loadFileAsString().replace ("1.0.0", "1.0.9");
    ASSERT_NE (altered, document ("linux").loadFileAsString());

    struct Case
    {
        const char* label;
        std::optional<juce::String> keys;   // the key document, or none
        juce::String metadataText;          // the metadata document instead of the genuine one, when given
        juce::File key;
        bool refresh;
        juce::String sentence;
    };

    const Case cases[] = {
        { "no key document", std::nullopt, {}, keyFile, false,
          "There is no key document at " + keysPath + "; sign one with the root key (zav-sign-keys) and copy it there." },
        { "a key document that does not name the key", test::keyDocument(), {}, keyFile, false,
          "The key document " + keysPath + " does not name this signing key; applications would refuse what it signs." },
        { "an expired key document", expired, {}, keyFile, false,
          "The key document " + keysPath + " expired on " + keyDocument::timeText (expiredRead.expires) + "; sign a new one with the root key." },
        { "a key document altered after signing", genuineKeys.replace ("serial 1\n", "serial 2\n"), {}, keyFile, false,
          "The key document " + keysPath + " is damaged or not signed by the root key it names; sign it again with zav-sign-keys." },
        { "refresh without a key document", std::nullopt, {}, keyFile, true,
          "There is no key document at " + keysPath + "; sign one with the root key (zav-sign-keys) and copy it there." },
        { "refresh with an expired key document", expired, {}, keyFile, true,
          "The key document " + keysPath + " expired on " + keyDocument::timeText (expiredRead.expires) + "; sign a new one with the root key." },
        { "refresh of metadata altered after signing", genuineKeys, altered, keyFile, true, notKept },
        { "refresh with a replaced signing key", keysNaming (replacement.publicKey).text(), {}, replacementFile, true, notKept },
    };

    const auto genuineMetadata = document ("linux").loadFileAsString();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        keysFile.deleteFile();

        if (c.keys)
            test::writeFile (keysFile, *c.keys);

        test::writeFile (document ("linux"), c.metadataText.isNotEmpty() ? c.metadataText : genuineMetadata);
        const auto before = everyFileWithContent();

        juce::StringArray args { releases.getFullPathName(), c.key.getFullPathName() };

        if (c.refresh)
            args.add ("--refresh");

        const auto r = sign (args);
        EXPECT_TRUE (r.exited);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_EQ (r.errorOutput, c.sentence + "\n");
        EXPECT_EQ (r.output, "");
        EXPECT_EQ (everyFileWithContent(), before);
    }
}

TEST_F (SignRelease, WaitsWhileAPublicationHoldsTheFolder)
{
    test::writeFile (archive (first, "linux", "1.0.0.zip"), "an archive");
    ASSERT_TRUE (sign().succeeded());
    const auto before = document ("linux").loadFileAsString();

    juce::ChildProcess refresh;
    {
        const platform::FolderLock publication (releases.getChildFile ("downloads"), 0);
        ASSERT_TRUE (publication.isLocked());

        ASSERT_TRUE (refresh.start (juce::StringArray { ZAV_SIGN_RELEASE_PATH, releases.getFullPathName(), keyFile.getFullPathName(), "--refresh" },
                                    juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        juce::Thread::sleep (1500);
        EXPECT_TRUE (refresh.isRunning()) << refresh.readAllProcessOutput();
        EXPECT_EQ (document ("linux").loadFileAsString(), before);
    }

    ASSERT_TRUE (refresh.waitForProcessToFinish (30000));
    EXPECT_EQ (refresh.getExitCode(), 0u);
    EXPECT_NE (document ("linux").loadFileAsString(), before);
    EXPECT_TRUE (metadata ("linux").accepted());
}

TEST_F (SignRelease, TellsWhenTheKeyDocumentExpiresBeforeTheMetadata)
{
    test::writeFile (archive (first, "linux", "1.0.0.zip"), "an archive");

    struct Case { const char* label; juce::int64 keysValidSeconds; bool told; };
    const Case cases[] = {
        { "a key document valid for a year", 365 * 86400, false },
        { "one that expires in ten days",    10 * 86400,  true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto keys = keysNaming (maker.publicKey);
        keys.validSeconds = c.keysValidSeconds;
        test::writeFile (keysFile, keys.text());
        keyDocument::Keys read;
        ASSERT_TRUE (keyDocument::parse (keysFile.loadFileAsString().toStdString(), read));

        for (auto* mode : { "", "--refresh" })
        {
            SCOPED_TRACE (mode);
            juce::StringArray args { releases.getFullPathName(), keyFile.getFullPathName() };

            if (*mode != 0)
                args.add (mode);

            const auto r = sign (args);
            ASSERT_TRUE (r.succeeded()) << r.errorOutput;
            EXPECT_EQ (r.errorOutput, c.told ? "Note: the key document " + keysFile.getFullPathName() + " expires on "
                                               + keyDocument::timeText (read.expires) + ", before this metadata does, and"
                                               " applications refuse the metadata from then on; sign a new one with the"
                                               " root key (zav-sign-keys) before then.\n"
                                             : juce::String());
        }
    }
}
