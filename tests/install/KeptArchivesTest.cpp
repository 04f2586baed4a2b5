/*
 * Runs real installer archives through placing, keeping and rolling back, each test with a user of
 * its own. The helpers build an archive whose binary names its version, place it and hand it to
 * KeptArchives, which moves the product's current archive to the earlier place; rollBack then
 * installs the earlier one again. Success and refusal are judged by separate traces: the binary on
 * disk, the record of installed versions and the record in the kept folder. The last test goes
 * through a running service and the download job, and ends by replacing the signing key.
 */
#include "catalog/Json.h"
#include "catalog/MetadataTrust.h"
#include "catalog/SignedMetadata.h"
#include "install/Installed.h"
#include "install/Installer.h"
#include "install/KeptArchives.h"
#include "install/RollBack.h"
#include "install/Sha256.h"
#include "platform/Locations.h"
#include "support/JobRunner.h"
#include "support/Records.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <ctime>

#include <sys/stat.h>

// Real installer archives placed into a redirected folder of a user of the
// test's own, kept in a folder of the test's own.
namespace
{
struct Kept : ::testing::Test
{
    test::IsolatedUser user;
    test::TempFolder work { "zav-kept" };
    juce::File vst3 = user.root / "plugins/VST3";
    juce::File folder = user.root / "kept";
    const Product& product = products().getReference (0);
    const Product& other = products().getReference (1);

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());
    }

    // As the command line does: placed, then kept.
    void installCopy (KeptArchives& kept, const Product& p, const juce::String& version)
    {
        const auto zip = test::versionedInstaller (work.path(), p.name, version);
        juce::String error;
        // A failed ASSERT leaves only this helper; the calling test goes on with nothing kept.
        ASSERT_TRUE (Installer::placeFromZip (zip, p, error)) << error;
        // Unlike installDownload, this passes no digest and leaves the record of installed
        // versions untouched.
        kept.keepCopy (p, version, zip);
    }

    // As the download job does: placed, recorded, then kept.
    void installDownload (KeptArchives& kept, const Product& p, const juce::String& version)
    {
        const auto zip = test::versionedInstaller (work.path(), p.name, version);
        juce::String error;
        ASSERT_TRUE (Installer::placeFromZip (zip, p, error)) << error;
        ASSERT_TRUE (test::recorded (p.id, version));
        kept.keepDownload (p, version, zip, sha256OfFile (zip));
    }

    juce::StringArray archives() const
    {
        juce::StringArray names;

        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
            if (f.getFileName() != "kept.json")
                names.add (f.getFileName());

        return names;
    }

    juce::String placedMarker (const Product& p) const
    {
        // Reads the version out of the placed binary, so a placing that went wrong is not hidden
        // by a correct record.
        return test::binaryText (Installed::bundle (p).getChildFile (test::bundleBinary (p.name)));
    }

    juce::File earlierFile (const Product& p) const
    {
        // Read straight from the record by product id, "earlier" and "file"; it names an archive
        // only after a second version has been kept.
        return folder.getChildFile (parseJson (folder.getChildFile ("kept.json").loadFileAsString())[juce::Identifier (p.id)]["earlier"]["file"].toString());
    }
};
}

TEST_F (Kept, OneEarlierVersionPerProductInAFolderOnlyTheUserMayEnter)
{
    KeptArchives kept (folder, KeptArchives::sizeLimit);
    installCopy (kept, product, "1.0.0");
    EXPECT_EQ (kept.earlierVersion (product.id), "") << "nothing was installed before the first version";
    EXPECT_EQ (archives().size(), 1);

    installCopy (kept, product, "1.1.0");
    installCopy (kept, product, "1.2.0");

    // Each keep moves the current archive back one place and drops what was there: after 1.2.0 the
    // earlier one is 1.1.0, and the archive of 1.0.0 is gone.
    EXPECT_EQ (kept.earlierVersion (product.id), "1.1.0");
    EXPECT_EQ (archives().size(), 2) << archives().joinIntoString (" ") << ": the current one and the one before";
    EXPECT_EQ (test::modeOf (folder), 0700);
    EXPECT_EQ (kept.earlierVersion (other.id), "");
}

TEST_F (Kept, ReinstallOfTheSameVersionKeepsTheEarlierOne)
{
    KeptArchives kept (folder, KeptArchives::sizeLimit);
    installCopy (kept, product, "1.0.0");
    installCopy (kept, product, "1.1.0");
    // If this moved the current archive back as usual, 1.1.0 would become its own earlier version
    // and 1.0.0 would be lost.
    installCopy (kept, product, "1.1.0");

    EXPECT_EQ (kept.earlierVersion (product.id), "1.0.0");
    EXPECT_EQ (archives().size(), 2);
}

TEST_F (Kept, RollBackPlacesAndRecordsTheEarlierVersionThenGoesForwardAgain)
{
    KeptArchives kept (folder, KeptArchives::sizeLimit);
    installDownload (kept, product, "1.0.0");
    installDownload (kept, product, "1.1.0");

    juce::String version, error;
    ASSERT_TRUE (rollBack (product, kept, version, error)) << error;

    EXPECT_EQ (version, "1.0.0");
    EXPECT_EQ (placedMarker (product), "binary 1.0.0");
    EXPECT_EQ (Installed::version (product.id), "1.0.0");
    // The earlier archive has become the current one and the 1.1.0 archive is dropped, so of two
    // archives one is left, with nothing further back.
    EXPECT_EQ (kept.earlierVersion (product.id), "") << "nothing is kept from before 1.0.0";
    EXPECT_EQ (archives().size(), 1) << "1.1.0 is on the service, to go forward again";

    // The usual update from the service, then back once more.
    installDownload (kept, product, "1.1.0");
    EXPECT_EQ (kept.earlierVersion (product.id), "1.0.0");
    ASSERT_TRUE (rollBack (product, kept, version, error)) << error;
    EXPECT_EQ (placedMarker (product), "binary 1.0.0");
    EXPECT_EQ (Installed::version (product.id), "1.0.0");
}

TEST_F (Kept, DownloadIsKeptUnderASecondNameThatOutlivesIt)
{
    KeptArchives kept (folder, KeptArchives::sizeLimit);
    const auto download = test::versionedInstaller (work.path(), product.name, "1.0.0");
    const auto digest = sha256OfFile (download);
    kept.keepDownload (product, "1.0.0", download, digest);

    ASSERT_EQ (archives().size(), 1);
    const auto keptFile = folder.getChildFile (archives()[0]);
    // Equal inode numbers mean one file with two names, a hard link. That works only within one
    // file system, which the test's folders are expected to share.
    struct stat a {}, b {};
    ASSERT_EQ (::stat (download.getFullPathName().toRawUTF8(), &a), 0);
    ASSERT_EQ (::stat (keptFile.getFullPathName().toRawUTF8(), &b), 0);
    EXPECT_EQ (a.st_ino, b.st_ino) << "no copy on the same file system";

    ASSERT_TRUE (download.deleteFile());
    EXPECT_EQ (sha256OfFile (keptFile), digest);
}

struct Change
{
    const char* label;
    friend void PrintTo (const Change& c, std::ostream* os) { *os << c.label; }
    std::function<void (const juce::File& keptArchive, const juce::File& otherArchive)> apply;
};

class ChangedKeptArchive : public Kept, public ::testing::WithParamInterface<Change> {};

TEST_P (ChangedKeptArchive, IsRefusedAndNothingChanges)
{
    KeptArchives kept (folder, KeptArchives::sizeLimit);
    installDownload (kept, product, "1.0.0");
    installDownload (kept, product, "1.1.0");
    // Both records are taken as raw text before the change, so a refusal that altered either one,
    // even just the order of its entries, would be noticed.
    const auto recordBefore = kept.recordFile().loadFileAsString();
    const auto installedBefore = stateFile().loadFileAsString();

    // The 0.9.0 archive belongs to the same product and is well formed, so in that case only
    // comparing with what was recorded at keeping can tell it from the kept one.
    GetParam().apply (earlierFile (product), test::versionedInstaller (work.path(), product.name, "0.9.0"));

    juce::String version, error;
    EXPECT_FALSE (rollBack (product, kept, version, error));
    EXPECT_EQ (error, "The kept installer of " + product.name + " 1.0.0 has changed since it was kept, so it was not used. Nothing was changed.");
    EXPECT_EQ (placedMarker (product), "binary 1.1.0");
    EXPECT_EQ (stateFile().loadFileAsString(), installedBefore);
    EXPECT_EQ (kept.recordFile().loadFileAsString(), recordBefore);
}

INSTANTIATE_TEST_SUITE_P (Cases, ChangedKeptArchive, ::testing::Values (
    Change { "one_byte_more", [] (const juce::File& f, const juce::File&) { ASSERT_TRUE (f.appendText ("x")); } },
    Change { "cut_short",     [] (const juce::File& f, const juce::File&)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (f.loadFileAsData (bytes));
            ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize() / 2));
        } },
    Change { "another_valid_archive_in_its_place",
             [] (const juce::File& f, const juce::File& other) { ASSERT_TRUE (other.copyFileTo (f)); } }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (Kept, WithoutAnEarlierVersionOrAnInstallARollBackSaysWhy)
{
    KeptArchives kept (folder, KeptArchives::sizeLimit);
    juce::String version, error;

    // Being installed is checked before the kept archives are, so an empty start gives this
    // message rather than the one about a missing earlier version.
    EXPECT_FALSE (rollBack (product, kept, version, error));
    EXPECT_EQ (error, product.name + " is not installed, so there is nothing to roll back.");

    installCopy (kept, product, "1.0.0");
    EXPECT_FALSE (rollBack (product, kept, version, error));
    EXPECT_EQ (error, "There is no earlier version of " + product.name + " to roll back to.");
    EXPECT_EQ (placedMarker (product), "binary 1.0.0");
}

TEST_F (Kept, SizeLimitDropsTheArchivesKeptLongestAgoFirst)
{
    // Room for two archives of this size, not three.
    const auto size = test::versionedInstaller (work.path(), product.name, "1.0.0").getSize();
    // With archives of 1000 bytes the limit would be 2500: two take 2000, three would take 3000.
    KeptArchives kept (folder, size * 5 / 2);

    installCopy (kept, product, "1.0.0");
    installCopy (kept, product, "1.1.0");
    EXPECT_EQ (kept.earlierVersion (product.id), "1.0.0");

    // The limit is shared between products, so keeping a first archive of one can cost another its
    // earlier version.
    installCopy (kept, other, "2.0.0");
    EXPECT_EQ (kept.earlierVersion (product.id), "") << "1.0.0 was kept first, so it went first";
    EXPECT_EQ (archives().size(), 2);

    // Now 1.1.0, 2.0.0 and 2.1.0 compete for two places. Age decides, so 1.1.0 goes although it is
    // its product's current archive.
    installCopy (kept, other, "2.1.0");
    EXPECT_EQ (kept.earlierVersion (other.id), "2.0.0") << "1.1.0 went now";
    EXPECT_EQ (archives().size(), 2);
}

TEST_F (Kept, ArchiveLargerThanTheLimitIsNotKeptButTheCurrentOneStillBecomesTheEarlier)
{
    const auto size = test::versionedInstaller (work.path(), product.name, "1.0.0").getSize();
    KeptArchives kept (folder, size * 3 / 2);
    installCopy (kept, product, "1.0.0");

    // Noise hardly compresses, so the archive comes out larger than the limit: for a size of 1000
    // the limit is 1500 and the noise alone 2000 bytes.
    const auto big = test::zipOf (work.path(), [&] (const juce::File& content)
    {
        const auto bundle = content.getChildFile (product.name + ".vst3");
        test::makeBundle (bundle, "1.1.0");
        test::writeNoise (bundle.getChildFile ("Contents/Resources/samples.bin"), (size_t) size * 2, 5);
    });

    juce::String error;
    ASSERT_TRUE (Installer::placeFromZip (big, product, error)) << error;
    kept.keepCopy (product, "1.1.0", big);

    // 1.1.0 is installed without an archive of its own, yet 1.0.0 still moves to the earlier place
    // and remains the one archive in the folder.
    EXPECT_EQ (kept.earlierVersion (product.id), "1.0.0");
    EXPECT_EQ (archives().size(), 1);
}

TEST_F (Kept, ArchiveOfTheUserWithoutAVersionMakesTheCurrentOneTheEarlier)
{
    KeptArchives kept (folder, KeptArchives::sizeLimit);
    installCopy (kept, product, "1.0.0");
    // An empty version stands for an archive whose version is unknown. It is not kept, but it
    // replaces what was installed, so 1.0.0 moves back.
    installCopy (kept, product, "");

    EXPECT_EQ (kept.earlierVersion (product.id), "1.0.0");
    EXPECT_EQ (archives().size(), 1);
}

struct CraftedRecord
{
    const char* label;
    friend void PrintTo (const CraftedRecord& c, std::ostream* os) { *os << c.label; }
    const char* entry;   // DIGEST stands for the digest of the file "velvet-drift-a.zip" in the folder
};

class CraftedKeptRecord : public Kept, public ::testing::WithParamInterface<CraftedRecord> {};

TEST_P (CraftedKeptRecord, IsIgnoredAndNothingOutsideTheFolderIsTouched)
{
    KeptArchives kept (folder, KeptArchives::sizeLimit);
    const auto outside = user.root / "outside.zip";
    // This text is 19 bytes long and the planted one 7. The cases that name these two files give
    // the same numbers, so a wrong size is not what gets them ignored.
    test::writeFile (outside, "the user's own file");
    const auto planted = folder.getChildFile ("velvet-drift-a.zip");
    test::writeFile (planted, "planted");
    // A leftover temporary file of the record. archives() counts it, hidden or not, so the next
    // keep has to clear it as well.
    test::writeFile (folder.getChildFile (".kept.json.Ab12Cd"), "left by a killed run");

    const auto entry = juce::String (GetParam().entry).replace ("DIGEST", sha256OfFile (planted));
    // The key is written out, so it has to be the id of the first product; otherwise the entry
    // would be passed over for the wrong reason.
    test::writeFile (kept.recordFile(), "{\"velvet-drift\": {\"earlier\": " + entry + "}}");

    EXPECT_EQ (kept.earlierVersion (product.id), "");

    installCopy (kept, product, "1.0.0");
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_EQ (archives().size(), 1) << archives().joinIntoString (" ") << ": what the record did not rightly list is cleared";
    EXPECT_EQ (kept.earlierVersion (product.id), "");
}

INSTANTIATE_TEST_SUITE_P (Cases, CraftedKeptRecord, ::testing::Values (
    CraftedRecord { "climbs_out",       R"({"version": "1.0.0", "digest": "DIGEST", "file": "../outside.zip", "size": 19, "order": 0})" },
    CraftedRecord { "absolute",         R"({"version": "1.0.0", "digest": "DIGEST", "file": "/etc/passwd", "size": 19, "order": 0})" },
    CraftedRecord { "other_product",    R"({"version": "1.0.0", "digest": "DIGEST", "file": "ember-plate-a.zip", "size": 7, "order": 0})" },
    CraftedRecord { "version_of_lines", R"({"version": "1.0\n2", "digest": "DIGEST", "file": "velvet-drift-a.zip", "size": 7, "order": 0})" },
    CraftedRecord { "short_digest",     R"({"version": "1.0.0", "digest": "abc", "file": "velvet-drift-a.zip", "size": 7, "order": 0})" },
    CraftedRecord { "size_as_text",     R"({"version": "1.0.0", "digest": "DIGEST", "file": "velvet-drift-a.zip", "size": "7", "order": 0})" },
    CraftedRecord { "not_an_object",    R"([1, 2, 3])" }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (Kept, FromTheRealServiceThroughTheDownloadJob)
{
    test::RunningService running;
    user.env.set ("ZAV_API", running.base());
    // Built before the jobs and not passed to them, yet it has to report what they kept, so its
    // answers can't rest on what the folder held at this point.
    KeptArchives kept;

    for (auto* version : { "1.0.0", "1.1.0" })
    {
        running.publish (product.id, platform::word(), version, test::versionedInstaller (work.path(), product.name, version));
        Installer job;
        const auto report = test::runJob (job, product, test::offerFrom (running.base(), product));
        ASSERT_TRUE (report.ok) << report.text;
    }

    EXPECT_EQ (kept.earlierVersion (product.id), "1.0.0");

    juce::String version, error;
    ASSERT_TRUE (rollBack (product, kept, version, error)) << error;
    EXPECT_EQ (placedMarker (product), "binary 1.0.0");
    EXPECT_EQ (Installed::version (product.id), "1.0.0");

    // Forward again by the usual install from the service.
    Installer job;
    ASSERT_TRUE (test::runJob (job, product, test::offerFrom (running.base(), product)).ok);
    EXPECT_EQ (placedMarker (product), "binary 1.1.0");
    EXPECT_EQ (kept.earlierVersion (product.id), "1.0.0");

    // The key that signed both is replaced: what it signed is not rolled back to.
    const test::KeyPair newSigning;
    test::KeyDocumentMaker replaced;
    replaced.serial = 2;
    // Only the new key is listed, so the key that signed the two archives is no longer among the
    // signing keys.
    replaced.signing = { newSigning.publicKey };
    const auto now = (juce::int64) std::time (nullptr);
    const auto document = signedMetadata::make (signedMetadata::content (platform::word(), (juce::uint64) now + 10, now, now + 86400, {}, {}),
                                                replaced.text(), newSigning.pem);
    // The temporary is gone after this line, so what it accepted must reach rollBack from outside
    // the object. Were the document refused here, the old key would still stand and the refusal
    // below would not come about.
    ASSERT_TRUE (MetadataTrust().take (parseJson (document), now).accepted());

    // The archive still matches its digest; only its key rules it out, hence a message different
    // from the one for changed bytes.
    EXPECT_FALSE (rollBack (product, kept, version, error));
    EXPECT_EQ (error, "The kept installer of " + product.name + " 1.0.0 is not signed by a key REZ EVIRA signs with now, so it was not used. Nothing was changed.");
    EXPECT_EQ (placedMarker (product), "binary 1.1.0");
    EXPECT_EQ (Installed::version (product.id), "1.1.0");
}
