/*
 * Checks that a plug-in archive is installed when its signature fits the product, version,
 * platform and SHA-256 it is offered with, and that a refused one leaves the user's folders as
 * they were. The first tests call the signing and verifying functions directly, with a made-up
 * digest. The later ones share a fixture that gives each test its own user, a running release
 * service and a redirected plug-in folder. Archives are published to that service and then
 * fetched, either by a download job inside the test or by the real application in snapshot mode.
 * Each case first clears what the previous one installed, then compares the bundle, the state file
 * and the temporary folder with what should be there.
 */
#include "ReleaseMetadata.h"
#include "ReleaseSignature.h"
#include "app/BuildSettings.h"
#include "catalog/Json.h"
#include "catalog/MetadataTrust.h"
#include "catalog/SignedMetadata.h"
#include "install/ArchiveSignature.h"
#include "install/Installed.h"
#include "install/Installer.h"
#include "install/Sha256.h"
#include "platform/Locations.h"
#include "support/AppRunner.h"
#include "support/FoldersMade.h"
#include "support/Fuzz.h"
#include "support/JobRunner.h"
#include "support/Records.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"
#include "support/ZipMaker.h"
#include "update/UpdateSignature.h"

#include <gtest/gtest.h>

#include <ctime>

namespace
{
// Sixty-four lower-case hexadecimal digits, the length of a SHA-256, with no archive behind them.
// Lower case matters: the tests pass digest.toUpperCase() and expect the message to hold this
// spelling. Later it also serves as a digest that belongs to none of the served archives.
const juce::String digest = juce::String::repeatedString ("ab", 32);

// Gives an empty block for text that isn't base64, so damaged text that can't be decoded compares
// unequal to a real signature and still goes through verify.
juce::MemoryBlock decoded (const juce::String& base64)
{
    juce::MemoryOutputStream out;
    return juce::Base64::convertFromBase64 (out, base64.trim()) ? out.getMemoryBlock() : juce::MemoryBlock();
}
}

TEST (ArchiveSignature, OnlyTheMakersKeyOverThisProductVersionPlatformAndDigestPasses)
{
    const test::KeyPair maker, other;
    // An empty key makes verify answer false, as the "no key" row expects, so a failed key
    // generation would let the refusal rows pass for the wrong reason.
    ASSERT_TRUE (maker.publicKey.isNotEmpty());

    const auto signature = ArchiveSignature::sign (maker.pem, "velvet-drift", "1.2.0", "linux", digest);
    ASSERT_TRUE (signature.isNotEmpty());

    struct Case { const char* label; juce::String key, product, version, platformWord, sha256, signature; bool passes; };
    // The first row is the signed offer and each refused row departs from it in a single argument,
    // so a wrong pass points at the one field that isn't bound. Capitals pass because the digest
    // is put into lower case before it is signed or checked. The last row uses the maker's own key
    // over the same platform, version and digest, but through UpdateSignature, so that the purpose
    // of a signature is part of what it covers.
    const Case cases[] = {
        { "the signed offer",        maker.publicKey, "velvet-drift", "1.2.0", "linux", digest, signature, true },
        { "the digest in capitals",  maker.publicKey, "velvet-drift", "1.2.0", "linux", digest.toUpperCase(), signature, true },
        { "another key",             other.publicKey, "velvet-drift", "1.2.0", "linux", digest, signature, false },
        { "another product",         maker.publicKey, "tidal-eq",     "1.2.0", "linux", digest, signature, false },
        { "another version",         maker.publicKey, "velvet-drift", "1.1.0", "linux", digest, signature, false },
        { "another platform",        maker.publicKey, "velvet-drift", "1.2.0", "mac",   digest, signature, false },
        { "another archive",         maker.publicKey, "velvet-drift", "1.2.0", "linux", juce::String::repeatedString ("cd", 32), signature, false },
        { "no signature",            maker.publicKey, "velvet-drift", "1.2.0", "linux", digest, "", false },
        { "garbage",                 maker.publicKey, "velvet-drift", "1.2.0", "linux", digest, "not base64 !", false },
        { "no key",                  "",              "velvet-drift", "1.2.0", "linux", digest, signature, false },
        { "the update's signature over the same version and digest",
                                     maker.publicKey, "velvet-drift", "1.2.0", "linux", digest,
                                     UpdateSignature::sign (maker.pem, "linux", "1.2.0", digest), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ArchiveSignature::verify (c.key, c.product, c.version, c.platformWord, c.sha256, c.signature), c.passes) << c.label;

    // A PEM text that can't be read as a key gives an empty signature, the same result as a field
    // that can't be signed.
    EXPECT_TRUE (ArchiveSignature::sign ("no key", "velvet-drift", "1.2.0", "linux", digest).isEmpty());
}

TEST (ArchiveSignature, NoFieldCanPassForAnother)
{
    const test::KeyPair maker;

    // One line for the purpose, one per field, each named.
    EXPECT_EQ (ArchiveSignature::message ("velvet-drift", "1.2.0", "linux", digest.toUpperCase()),
               "REZ EVIRA Zuviver installer archive\nproduct velvet-drift\nversion 1.2.0\nplatform linux\nsha256 " + digest + "\n");

    // A field that is empty, or that could end its line early, is never signed.
    struct Case { const char* label; juce::String product, version, platformWord, sha256; };
    // The first row shows the danger: put in as it is, "velvet-drift\nversion 9.9.9" would add a
    // version line of its own ahead of the real one. The "zz" digest has the full 64 characters,
    // so it tests the alphabet alone, and the last one has 63 valid digits, so it tests the length
    // alone.
    const Case cases[] = {
        { "a line break in the product",     "velvet-drift\nversion 9.9.9", "1.2.0", "linux", digest },
        { "a line break in the version",     "velvet-drift", "1.2.0\nplatform mac", "linux", digest },
        { "a carriage return",               "velvet-drift", "1.2.0\r", "linux", digest },
        { "a tab",                           "velvet-drift", "1.2.0", "lin\tux", digest },
        { "a delete character",              "velvet-drift", "1.2.0\x7f", "linux", digest },
        { "an empty product",                "", "1.2.0", "linux", digest },
        { "an empty version",                "velvet-drift", "", "linux", digest },
        { "an empty platform",               "velvet-drift", "1.2.0", "", digest },
        { "a digest that is not hexadecimal", "velvet-drift", "1.2.0", "linux", juce::String::repeatedString ("zz", 32) },
        { "a digest one digit short",        "velvet-drift", "1.2.0", "linux", digest.dropLastCharacters (1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (ArchiveSignature::message (c.product, c.version, c.platformWord, c.sha256), "");
        // The key here is a good one, so an empty signature can come only from the refused fields.
        EXPECT_EQ (ArchiveSignature::sign (maker.pem, c.product, c.version, c.platformWord, c.sha256), "");
    }
}

TEST (ArchiveSignature, DamagedSignaturesNeverPass)
{
    const test::KeyPair maker;
    const auto signature = ArchiveSignature::sign (maker.pem, "velvet-drift", "1.2.0", "linux", digest);
    ASSERT_TRUE (signature.isNotEmpty());

    const auto original = decoded (signature);
    // A fixed seed repeats the same sequence of damage on each run, so a failing text can be met
    // again.
    juce::Random random (16);

    for (int run = 0; run < test::fuzzRuns(); ++run)
    {
        const auto damaged = test::mutatedText (signature, random);

        // The same signature spelt another way (a blank added at an end) still is the signature.
        if (decoded (damaged) == original)
            continue;

        // What gets here decodes to other bytes than the signature, or to none, so a pass would
        // mean that a changed signature was accepted.
        EXPECT_FALSE (ArchiveSignature::verify (maker.publicKey, "velvet-drift", "1.2.0", "linux", digest, damaged)) << damaged;
    }
}

namespace
{
// Compared with the whole report text, so a download refused for some other reason, such as a
// wrong digest or a damaged archive, doesn't count as a refusal of the signature.
const juce::String refusal = "The download is not signed by REZ EVIRA, so nothing was installed.";

// The download job against the real service, for a user of the test's own
// installing into a redirected folder; the tests' build settings carry the
// public key of tests/support/update-key.pem, as a maker's build carries its own.
struct SignedDownload : ::testing::Test
{
    // Members are set up in the order they are declared, and vst3 is built from user.root, so user
    // has to stay above it.
    test::IsolatedUser user;
    test::RunningService service;
    test::TempFolder work { "zav-signed-archive" };
    juce::File vst3 = user.root / "plugins/VST3";
    const Product& product = products().getReference (0);
    const juce::String makersKey = test::signingKey().loadFileAsString();

    void SetUp() override
    {
        // A skip during SetUp also keeps the test body from running, so the tests below needn't
        // ask for the zip tool again.
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());
        user.env.set ("ZAV_API", service.base());
        test::trustSigningKey();
    }

    // The offer the signed metadata makes of an archive, with `signature` as its signature.
    static Installer::Offer offerOf (const juce::File& archive, const juce::String& version, const juce::String& signature)
    {
        // Digest and size are taken from the archive itself, which leaves the signature as the one
        // part of the offer a case can get wrong.
        return { version, sha256OfFile (archive), signature, archive.getSize(), {} };
    }

    // Publishes version 1.2.0, and the signed metadata offers it with `signature` instead of the maker's.
    juce::File publishWith (const std::function<juce::String (const juce::String& sha256)>& signature)
    {
        // The archive is published first because the entry below needs the digest and size of the
        // file that will be served.
        const auto archive = service.publish (product.id, platform::word(), "1.2.0",
                                              test::makeInstaller (work.path(), product.name, false, "1.2.0"));
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", product.id);
        entry->setProperty ("version", "1.2.0");
        entry->setProperty ("size", archive.getSize());
        entry->setProperty ("sha256", sha256OfFile (archive));
        entry->setProperty ("signature", signature (sha256OfFile (archive)));

        juce::String error;
        ReleaseMetadata::Parts parts;
        // The var takes a counted reference to the object made with new above, so nothing here
        // deletes it.
        parts.products = juce::Array<juce::var> { juce::var (entry) };
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't be
        // used in a function that returns a file.
        EXPECT_TRUE (ReleaseMetadata::write (service.releases.path(), platform::word(), makersKey,
                                             ReleaseMetadata::defaultValidDays, parts, error)) << error;
        return archive;
    }

    bool placed() const { return Installed::bundle (product).exists(); }

    // Clears both the bundle and the record of installed versions, since the tests check the two
    // separately. It leaves the file of trusted metadata alone, which the replay test depends on.
    void forget()
    {
        Installed::bundle (product).deleteRecursively();
        stateFile().deleteFile();
    }
};
}

TEST_F (SignedDownload, AKeyInTheBuildRequiresItsSignatureBeforeAnythingIsUnpacked)
{
    const test::KeyPair stranger;
    // Picks a platform word that differs from this computer's wherever the test runs: "linux" on a
    // Mac, "mac" elsewhere.
    const auto here = platform::word(), elsewhere = juce::String (here == "mac" ? "linux" : "mac");
    const auto& another = products().getReference (1);
    const auto sign = [] (const juce::String& pem, const juce::String& id, const juce::String& version,
                          const juce::String& platformWord, const juce::String& sha256)
    {
        return ArchiveSignature::sign (pem, id, version, platformWord, sha256);
    };

    struct Case
    {
        const char* label;
        // A function and not a text, because the archive and so its digest exist only once the
        // loop has published it.
        std::function<juce::String (const juce::String& sha256)> signature;
        bool keyBuiltIn, accepted;
    };

    const Case cases[] = {
        { "signed by the maker",               [&] (auto& d) { return sign (makersKey, product.id, "1.2.0", here, d); },  true,  true },
        { "not signed",                        [&] (auto&)   { return juce::String(); },                                   true,  false },
        { "signed by someone else",            [&] (auto& d) { return sign (stranger.pem, product.id, "1.2.0", here, d); }, true, false },
        { "the signature of another version",  [&] (auto& d) { return sign (makersKey, product.id, "1.1.0", here, d); },  true,  false },
        { "the signature of another product",  [&] (auto& d) { return sign (makersKey, another.id, "1.2.0", here, d); },  true,  false },
        { "the signature of another platform", [&] (auto& d) { return sign (makersKey, product.id, "1.2.0", elsewhere, d); }, true, false },
        { "the signature of another archive",  [&] (auto&)   { return sign (makersKey, product.id, "1.2.0", here, digest); }, true, false },
        { "no key built in: the digest alone", [&] (auto&)   { return juce::String(); },                                   false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        forget();
        // Puts an unrelated record into the state file, so that "untouched" below compares real
        // content; without it, a missing file before and after would look the same.
        ASSERT_TRUE (test::recorded ("other-product", "7.0"));
        const auto stateBefore = stateFile().loadFileAsString();
        const auto archive = service.publish (product.id, platform::word(), "1.2.0",
                                              test::makeInstaller (work.path(), product.name, false, "1.2.0"));

        // Watching starts after the archive is made and before the job runs. A folder that was
        // made and deleted again wouldn't show in a listing afterwards, so the watcher catches
        // unpacking that cleaned up after itself. If it weren't watching, its empty list would
        // prove nothing, hence the assertion.
        test::FoldersMade made (platform::privateTempFolder());
        ASSERT_TRUE (made.isWatching());

        Installer job;
        EXPECT_EQ (job.publicKey, buildSettings::updatePublicKey()) << "the build's key unless told otherwise";

        // An empty public key switches the signature requirement off; the last case then installs
        // with no signature at all, on the digest alone.
        if (! c.keyBuiltIn)
            job.publicKey = juce::String();

        const auto report = test::runJob (job, product, offerOf (archive, "1.2.0", c.signature (sha256OfFile (archive))));
        EXPECT_EQ (report.finalReports, 1);

        if (c.accepted)
        {
            EXPECT_TRUE (report.ok) << report.text;
            EXPECT_EQ (report.text, "1.2.0");
            EXPECT_TRUE (placed());
            EXPECT_EQ (Installed::version (product.id), "1.2.0");
        }
        else
        {
            EXPECT_FALSE (report.ok);
            EXPECT_EQ (report.text, refusal);
            EXPECT_FALSE (placed());
            EXPECT_EQ (stateFile().loadFileAsString(), stateBefore) << "installed.json untouched";
            EXPECT_TRUE (made.names().isEmpty()) << "no folder was made to unpack into: " << made.names().joinIntoString (", ");
            EXPECT_TRUE (platform::privateTempFolder().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
                << "no download is kept";
        }
    }
}

TEST_F (SignedDownload, OnlyTheVersionOfferedIsInstalled)
{
    // 1.2.0 is installed and the catalog offered 1.3.0; the service answers
    // with a genuine archive of the maker's, signed as the version it is.
    struct Case { const char* label; juce::String served; bool accepted; };
    const Case cases[] = {
        { "an older version",        "1.0.0", false },
        { "a newer version",         "1.4.0", false },
        { "the version offered",     "1.3.0", true },
    };

    // The text inside this file tells which version is really on disk, apart from what the state
    // file records.
    const auto binary = Installed::bundle (product).getChildFile (test::bundleBinary (product.name));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        forget();
        // Bundle and record both say 1.2.0 before the job, so a refused download has something to
        // damage and the checks below can notice it.
        test::makeBundle (Installed::bundle (product), "1.2.0");
        juce::String error;
        ASSERT_TRUE (Installed::set (product.id, "1.2.0", error)) << error;
        const auto stateBefore = stateFile().loadFileAsString();

        // Each case gets its own service holding a single version, which makes entry [0] of its
        // archives the one served. The address in ZAV_API has to be set again each time, as the
        // service ends with its loop pass.
        test::RunningService running;
        running.publish (product.id, platform::word(), c.served, test::versionedInstaller (work.path(), product.name, c.served));
        user.env.set ("ZAV_API", running.base());

        // What the metadata signed: 1.3.0, whatever the service then sends.
        const auto digestOffered = c.served == "1.3.0" ? sha256OfFile (ReleaseMetadata::offeredArchives (running.releases.path(), product.id, platform::word())[0])
                                                       : digest;
        // The signature is genuine for 1.3.0 and this digest, so a refusal can't be blamed on it.
        // The cast comes before the shift, giving 1073741824 bytes, far more than these small
        // archives hold; the accepted case therefore also shows that the offered size needn't
        // equal the real one.
        const Installer::Offer offer { "1.3.0", digestOffered,
                                       ArchiveSignature::sign (makersKey, product.id, "1.3.0", platform::word(), digestOffered),
                                       (juce::int64) 1 << 30, {} };

        Installer job;
        const auto report = test::runJob (job, product, offer);
        EXPECT_EQ (report.finalReports, 1);

        if (c.accepted)
        {
            EXPECT_TRUE (report.ok) << report.text;
            EXPECT_EQ (report.text, "1.3.0");
            EXPECT_EQ (Installed::version (product.id), "1.3.0");
            EXPECT_EQ (test::binaryText (binary), "binary 1.3.0");
        }
        else
        {
            EXPECT_FALSE (report.ok);
            // For the served version 1.0.0 this reads "The download is version 1.0.0, not the
            // 1.3.0 that was offered". The offered digest doesn't fit that archive either, so the
            // sentence also shows that the version is what gets reported.
            EXPECT_EQ (report.text, "The download is version " + c.served + ", not the 1.3.0 that was offered, so nothing was installed.");
            EXPECT_EQ (stateFile().loadFileAsString(), stateBefore) << "installed.json untouched";
            EXPECT_EQ (test::binaryText (binary), "binary 1.2.0") << "the installed bundle stays";
            EXPECT_TRUE (platform::privateTempFolder().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
                << "no download is kept";
        }
    }
}

TEST_F (SignedDownload, TheApplicationInstallsOnlyASignedArchive)
{
    // The real binary in snapshot mode with "Install all" pressed, for the same user.
    test::AppRun app;
    app.environment = test::AppRun::ownUser (user.home, user.root.path());
    app.environment.addArray ({ "ZAV_VST3_DIR=" + vst3.getFullPathName(), "ZAV_API=" + service.base(),
                                "ZAV_AUTOINSTALL=1", "DISPLAY" });

    struct Case { const char* label; bool signedByTheMaker; };
    const test::KeyPair stranger;

    for (const auto& c : { Case { "signed by the maker", true }, Case { "signed by someone else", false } })
    {
        SCOPED_TRACE (c.label);
        forget();
        // The metadata as a whole is signed with the maker's key in both cases; only the signature
        // of the archive inside it changes. The refusal thus comes from the archive's own
        // signature and not from a rejected catalog.
        publishWith ([&] (const juce::String& sha256)
        {
            return ArchiveSignature::sign (c.signedByTheMaker ? makersKey : stranger.pem, product.id, "1.2.0", platform::word(), sha256);
        });

        test::FoldersMade made (platform::privateTempFolder());
        ASSERT_TRUE (made.isWatching());

        const auto r = app.run ({ "--snapshot", (work / "window.png").getFullPathName() });
        ASSERT_TRUE (r.exited) << r.output << r.errorOutput;
        // A refused installation is no failure of the snapshot run, so the exit code is 0 in both
        // cases and the folders have to show the difference.
        EXPECT_EQ (r.exitCode, 0) << r.errorOutput;

        EXPECT_EQ (placed(), c.signedByTheMaker);
        EXPECT_EQ (Installed::version (product.id), c.signedByTheMaker ? "1.2.0" : "");

        if (! c.signedByTheMaker)
        {
            EXPECT_TRUE (made.names().isEmpty()) << "no folder was made to unpack into: " << made.names().joinIntoString (", ");
        }
    }
}

TEST_F (SignedDownload, TheApplicationInstallsNothingFromAReplayedOrExpiredCatalog)
{
    test::AppRun app;
    app.environment = test::AppRun::ownUser (user.home, user.root.path());
    app.environment.addArray ({ "ZAV_VST3_DIR=" + vst3.getFullPathName(), "ZAV_API=" + service.base(),
                                "ZAV_AUTOINSTALL=1", "DISPLAY" });
    const auto document = ReleaseMetadata::documentFor (service.releases.path(), platform::word());
    const auto snapshot = [&] { return app.run ({ "--snapshot", (work / "window.png").getFullPathName() }); };

    // Yesterday's document and today's, both genuine; the application sees today's first.
    service.publish (product.id, platform::word(), "1.2.0", test::makeInstaller (work.path(), product.name, false, "1.2.0"));
    // Read before signMetadata writes the newer document over the same file; afterwards this text
    // would be gone.
    const auto older = document.loadFileAsString();
    service.signMetadata (platform::word());
    forget();
    // This run has to come first: it makes the application record today's document as trusted, and
    // without that record the older one would be nothing to refuse.
    ASSERT_EQ (snapshot().exitCode, 0);
    ASSERT_TRUE (placed()) << "today's document is taken";
    const auto trusted = MetadataTrust::defaultFile().loadFileAsString();

    // Signed long ago for two weeks, with a serial above all others.
    const auto now = (juce::int64) std::time (nullptr);
    // Parsed twice because the outer document carries its metadata as a text that is itself JSON.
    const auto content = parseJson (parseJson (older)["metadata"].toString());
    // Issued 21 days ago and ended 7 days ago, so it was valid for 14. It reuses the genuine
    // products, the key document and the maker's key, and its high serial keeps it from being
    // taken for a replay, which leaves the expiry as the reason to refuse it.
    const auto expired = signedMetadata::make (signedMetadata::content (platform::word(), (juce::uint64) now + 1000, now - 21 * 86400,
                                                                        now - 7 * 86400, *content["products"].getArray(), {}),
                                               test::keyDocument(), makersKey);

    for (const auto& [label, served] : { std::pair<const char*, juce::String> { "replayed", older }, { "expired", expired } })
    {
        SCOPED_TRACE (label);
        forget();
        // Written straight into the served file, with no byte order mark and with plain line
        // feeds, so the service hands out this document and doesn't sign a fresh one.
        ASSERT_TRUE (document.replaceWithText (served, false, false, "\n"));
        const auto r = snapshot();
        EXPECT_EQ (r.exitCode, 0) << r.errorOutput;
        EXPECT_FALSE (placed());
        EXPECT_EQ (Installed::version (product.id), "");
        // A refused document must not move the trusted state. If the expired one with its high
        // serial were recorded, genuine documents with lower serials would be refused from then
        // on.
        EXPECT_EQ (MetadataTrust::defaultFile().loadFileAsString(), trusted) << "nothing of it is kept";
    }
}
