/*
 * Runs the update job inside the test process and checks both what it reports and what it leaves
 * on disk. Each test fills a SelfUpdate's manifest through offer() and starts the job, whose
 * callbacks arrive while the test pumps messages. Dry-run mode is on unless a test switches it
 * off, so a verified image normally stays in the private temporary folder and nothing is
 * installed. The last two tests let the job's owner go midway and expect no report.
 */
#include "install/Sha256.h"
#include "platform/Locations.h"
#include "support/FaultServer.h"
#include "support/PanelProbe.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/TestPoints.h"
#include "support/UpdateKey.h"
#include "support/ZipMaker.h"
#include "update/SelfUpdate.h"

#include <gtest/gtest.h>

namespace
{
// The update job against the real service, for a user of the test's own.
struct UpdateDownload : ::testing::Test
{
    test::IsolatedUser user;
    test::RunningService service;
    // Lies inside the release folder, so the service hands it out as /downloads/app.zip. It is
    // built from service and has to be declared after it.
    juce::File image = service.releases / "downloads/app.zip";

    struct Report { int calls = 0; bool ok = false; juce::String text; int progressSteps = 0; };

    void SetUp() override
    {
        // Writes 3 << 20 = 3145728 bytes. Noise will do, because a dry run ends with the checked
        // file and doesn't open it as an archive.
        test::writeNoise (image, 3 << 20, 4);
        user.env.set ("ZAV_UPDATE_DRYRUN", "1");
        test::trustSigningKey();
    }

    // The signature is made over whatever digest is passed in. A wrong digest is therefore still
    // correctly signed, and the job can fail only when it compares the digest with the downloaded
    // file.
    void offer (SelfUpdate& update, const juce::String& url, const juce::String& digest, juce::int64 size)
    {
        update.manifest = juce::JSON::parse ("{\"" + platform::word() + "\": {\"url\": \"" + url + "\", \"version\": \"0.2.0\", \"sha256\": \""
                                             + digest + "\", \"size\": " + juce::String (size) + ", \"signature\": \""
                                             + test::signedByTheTestKey ("0.2.0", digest) + "\"}}");
        ASSERT_TRUE (update.available());
    }

    // Starts the job and pumps messages until the final callback has come, for at most 30 seconds.
    // The callbacks write into the local report.
    Report runJob (SelfUpdate& update)
    {
        Report report;
        update.downloadAndInstall ([&] { ++report.progressSteps; },
                                   [&] (bool ok, juce::String text) { ++report.calls; report.ok = ok; report.text = text; });
        // Checked before any message is pumped: the job has to count as running as soon as the
        // call returns, since the second start below is turned away on that ground.
        EXPECT_GE (update.progress, 0.0);

        // A second start while one runs does nothing.
        update.downloadAndInstall (nullptr, [&] (bool, juce::String) { ADD_FAILURE() << "a second job ran"; });

        EXPECT_TRUE (test::pumpUntil ([&] { return report.calls > 0; }, 30000));
        // Leaves time for a wrongly repeated callback to arrive and be counted.
        test::pump (100);
        EXPECT_EQ (report.calls, 1);
        // A negative progress means that no job is running.
        EXPECT_LT (update.progress, 0.0);
        return report;
    }

    juce::File downloaded() const
    {
        // The name contains the version that offer() announces, so the two have to change
        // together.
        return platform::privateTempFolder().getChildFile ("DED-UDUDA-Vodariz-0.2.0.zip");
    }
};
}

TEST_F (UpdateDownload, AVerifiedImageIsKeptInADryRun)
{
    SelfUpdate update;
    offer (update, service.base() + "/downloads/app.zip", sha256OfFile (image), image.getSize());

    const auto report = runJob (update);
    EXPECT_TRUE (report.ok);
    EXPECT_EQ (report.text, "dry run: " + downloaded().getFullPathName());
    EXPECT_GT (report.progressSteps, 0);
    EXPECT_EQ (sha256OfFile (downloaded()), sha256OfFile (image));
    EXPECT_TRUE (update.error.isEmpty());
    EXPECT_TRUE (update.available()) << "still offered after a dry run";
}

TEST_F (UpdateDownload, FailuresAreReportedAndLeaveNoImage)
{
    const auto digest = sha256OfFile (image);
    const auto size = image.getSize();

    struct Case { const char* label; juce::String url, digest; juce::int64 size; juce::String sentence; };
    // The two size rows keep the right digest and are one byte off, 3145727 and 3145729 for an
    // image of 3145728 bytes, so the announced size alone has to fail them. The number in the last
    // two sentences is the HTTP status, 404, or 0 when no answer came at all.
    const Case cases[] = {
        { "wrong digest", service.base() + "/downloads/app.zip", juce::String::repeatedString ("0", 64), size, "The update file was damaged. Try again." },
        { "smaller than announced", service.base() + "/downloads/app.zip", digest, size - 1, "The update file was damaged. Try again." },
        { "larger than announced", service.base() + "/downloads/app.zip", digest, size + 1, "The update file was damaged. Try again." },
        { "not there", service.base() + "/downloads/none.zip", digest, size, "Couldn't download the update (404)." },
        { "no service", "http://127.0.0.1:1/app.zip", digest, size, "Couldn't download the update (0)." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // A new object for each case, so that the error text of the case before can't satisfy the
        // checks.
        SelfUpdate update;
        offer (update, c.url, c.digest, c.size);
        const auto report = runJob (update);
        EXPECT_FALSE (report.ok);
        EXPECT_EQ (report.text, c.sentence);
        EXPECT_EQ (update.error, c.sentence);
        EXPECT_FALSE (downloaded().exists());
    }
}

TEST_F (UpdateDownload, WithoutADryRunTheAppMustBeAnInstalledBundle)
{
    user.env.unset ("ZAV_UPDATE_DRYRUN");
    SelfUpdate update;
    // Address, digest, size and signature are all right, which leaves the place of the application
    // as the only reason to refuse.
    offer (update, service.base() + "/downloads/app.zip", sha256OfFile (image), image.getSize());

    // The test program does not run from an "….app" folder.
    const auto report = runJob (update);
    EXPECT_FALSE (report.ok);
    EXPECT_EQ (report.text, "Move REZ EVIRA Zuviver to the Applications folder first, then update.");
    EXPECT_FALSE (downloaded().exists());
}

TEST_F (UpdateDownload, AnOwnerGoneDuringTheDownloadHearsNothing)
{
    // Headers and a first piece, then silence.
    test::FaultServer stalled (test::FaultServer::answer (200, {}, std::string (1000, 'x'), 100000), true);
    // Declared outside the block because the callback refers to it and might still be called after
    // the object has gone.
    bool reported = false;
    {
        SelfUpdate update;
        offer (update, stalled.base() + "/app.zip", juce::String::repeatedString ("0", 64), 100000);
        update.downloadAndInstall (nullptr, [&] (bool, juce::String) { reported = true; });
        // The object should go in the middle of a transfer, so the test waits until the request
        // has arrived and then a little longer for the first piece.
        ASSERT_TRUE (test::pumpUntil ([&] { return ! stalled.requestLines().empty(); }));
        test::pump (100);
    }

    // Gives a report that was already queued the chance to arrive, as the check below would
    // otherwise prove nothing.
    test::pump (500);
    EXPECT_FALSE (reported);
}

TEST_F (UpdateDownload, AnOwnerGoneWhileTheImageIsCheckedGetsNothingPutInPlace)
{
    user.env.unset ("ZAV_UPDATE_DRYRUN");
    const auto app = user.root / "Applications/REZ EVIRA Zuviver.app";
    test::writeFile (app.getChildFile ("zuviver"), "the old program", 0755);
    // Overwrites the noise from SetUp with a real application image. This has to come before
    // offer() takes the digest and size; the checks then pass, and only stop() keeps the image
    // from being installed.
    ASSERT_TRUE (test::appImage (user.root / "image").copyFileTo (image));

    bool reported = false;
    {
        SelfUpdate update;

        // The job is held once the image has arrived, before its checks (let
        // go before the object waits for its job, should a step fail).
        const test::TestPoints points (user.root / "points");
        ASSERT_TRUE (points.hold ("update-checks"));
        user.env.set ("ZAV_TEST_POINTS", points.folder.getFullPathName());
        // Names the folder to replace, since the test program itself doesn't run from an
        // application folder.
        update.app = app;
        offer (update, service.base() + "/downloads/app.zip", sha256OfFile (image), image.getSize());
        update.downloadAndInstall (nullptr, [&] (bool, juce::String) { reported = true; });
        ASSERT_TRUE (test::pumpUntil ([&] { return points.reached ("update-checks"); }, 30000));

        // The window closes; the checks then pass, and the job ends as the object goes.
        update.stop();
        // Released only after stop(). The other way round, the job could finish its checks and
        // replace the application before it was told to stop.
        ASSERT_TRUE (points.release ("update-checks"));
    }

    test::pump (100);
    EXPECT_FALSE (reported);
    EXPECT_EQ (app.getChildFile ("zuviver").loadFileAsString(), juce::String ("the old program"));
    EXPECT_TRUE (app.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());
    EXPECT_FALSE (downloaded().exists());
}
