/*
 * Runs the application as a child process with --snapshot and judges it from outside: its exit
 * code, its two output streams, the picture file and the bundles on disk. SetUp prepares a private
 * home, a plug-in folder and an environment that points at the service. A test then publishes
 * archives or lays out folders, starts the process and reads what it left behind. Where a test
 * needs one more variable or a command prefix, it changes a copy of the prepared run.
 */
#include "catalog/Product.h"
#include "install/Installed.h"
#include "platform/InstanceLock.h"
#include "platform/Locations.h"
#include "support/AppRunner.h"
#include "support/Namespace.h"
#include "support/Pictures.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

namespace
{
// The real binary in snapshot mode, for a user of the test's own, installing
// below its home folder, against the real service on loopback.
struct Snapshot : ::testing::Test
{
    test::TempFolder root { "zav-snapshot" };
    juce::File home = root / "home";
    juce::File vst3 = home.getChildFile ("plugins/VST3");
    juce::File picture = root / "window.png";
    test::RunningService service;
    test::AppRun app;

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so no test meets a half-prepared
        // run.
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        app.environment = test::AppRun::ownUser (home, root.path());
        app.environment.addArray ({ "ZAV_VST3_DIR=" + vst3.getFullPathName(), "ZAV_API=" + service.base(),
                                    "ZAV_AUTOINSTALL", "DISPLAY" });
    }

    // Takes the bundle name from the built-in product with this id; an id without such a product
    // publishes nothing. Each id has its own work folder, so archives made in one test don't mix.
    void publish (const juce::String& id, const juce::String& version)
    {
        for (auto& p : products())
            if (p.id == id)
                service.publish (id, platform::word(), version, test::makeInstaller (root / ("work-" + id), p.name, false, version));
    }

    // Reads the file afresh on each call, so it shows what the last run wrote. The record lies
    // beside the plug-in folder: for plugins/VST3 it is plugins/installed.json.
    juce::var record() const
    {
        return juce::JSON::parse (vst3.getSiblingFile ("installed.json"));
    }
};

}

TEST_F (Snapshot, AutoInstallPutsInEveryProductAndPaintsTheResult)
{
    for (auto& p : products())
        publish (p.id, "1.2.0");

    auto run = app;
    run.environment.add ("ZAV_AUTOINSTALL=1");
    const auto r = run.run ({ "--snapshot", picture.getFullPathName() });

    // Ends the test if the process didn't exit by itself, as its exit code would then say nothing.
    ASSERT_TRUE (r.exited) << r.output << r.errorOutput;
    EXPECT_EQ (r.exitCode, 0) << r.errorOutput;

    for (auto& p : products())
    {
        EXPECT_TRUE (vst3.getChildFile (p.name + ".vst3").isDirectory()) << p.name;
        EXPECT_EQ (record()[juce::Identifier (p.id)].toString(), "1.2.0") << p.id;
    }

    // A missing or unreadable file gives a null image of width 0, so the size checks also prove
    // that a picture was written.
    const auto image = juce::ImageFileFormat::loadFrom (picture);
    EXPECT_EQ (image.getWidth(), 1120);
    EXPECT_EQ (image.getHeight(), 720);
}

TEST_F (Snapshot, MatchesTheReferencePicture)
{
    // A fixed state: one product up to date, one behind, one without a recorded
    // version, the rest not installed; one of those unknown to the catalog.
    publish ("velvet-drift", "1.2.0");
    publish ("quartzgate", "1.3.0");
    publish ("ember-plate", "1.2.0");
    publish ("north-bus", "1.0.0");
    publish ("moth-wing-sat", "2.0.0");

    // The folders stay empty, so no version can be found inside a bundle and the record below is
    // the only source of one.
    for (auto name : { "Velvet Drift", "QuartzGate", "Ember Plate" })
        ASSERT_TRUE (vst3.getChildFile (juce::String (name) + ".vst3").createDirectory());

    // Velvet Drift matches the 1.2.0 on offer, QuartzGate has 1.2.0 against 1.3.0, and Ember Plate
    // has a folder but no entry.
    test::writeFile (vst3.getSiblingFile ("installed.json"), R"({"velvet-drift": "1.2.0", "quartzgate": "1.2.0"})");

    const auto r = app.run ({ "--snapshot", picture.getFullPathName() });
    ASSERT_TRUE (r.exited);
    ASSERT_EQ (r.exitCode, 0) << r.errorOutput;

    EXPECT_TRUE (test::matchesReference (juce::ImageFileFormat::loadFrom (picture), "app/reference/snapshot.png"));
}

TEST_F (Snapshot, APictureThatCannotBeWrittenFailsWithASentence)
{
    const auto target = root / "missing-folder/window.png";
    const auto r = app.run ({ "--snapshot", target.getFullPathName() });

    ASSERT_TRUE (r.exited);
    EXPECT_EQ (r.exitCode, 1);
    // The whole error stream is compared, so any further message from the run fails the test too.
    EXPECT_EQ (r.errorOutput, "Couldn't write the snapshot to " + target.getFullPathName() + ".\n");
    EXPECT_FALSE (target.exists());
}

TEST_F (Snapshot, AFullDiskLeavesNoCutOffPicture)
{
    if (! test::canUseMountNamespace())
        GTEST_SKIP() << "needs root and a private mount namespace (unshare --mount) to mount a small tmpfs";

    // A disk far too small for the picture.
    const auto disk = root / "small-disk";
    // The folder is only the mount point: the tmpfs covers it inside the namespace, which is why
    // the script itself has to list what the disk holds.
    disk.createDirectory();
    auto run = app;
    // $0 is the folder and "$@" the application's command line. With set -e a failed mount ends
    // the script before the application starts; set +e then lets a failing run still reach the
    // echo and the ls. As ls -A names hidden files too, no line after the status means that not
    // even a partial file is left.
    run.prefix = test::inMountNamespace ("set -e; D=$0; mount -t tmpfs -o size=64k tmpfs \"$D\"; set +e; "
                                         "\"$@\"; echo \"status $?\"; ls -A \"$D\"",
                                         disk.getFullPathName());

    const auto target = disk.getChildFile ("window.png");
    const auto r = run.run ({ "--snapshot", target.getFullPathName() });

    EXPECT_EQ (r.output, "status 1\n") << "the run's status, then what the disk holds";
    EXPECT_EQ (r.errorOutput, "Couldn't write the snapshot to " + target.getFullPathName() + ".\n");
}

TEST_F (Snapshot, WindowAndSnapshotRefuseToRunBesideAnotherInstance)
{
    // The lock object lives until the end of the test, so both runs below find it held.
    platform::InstanceLock other (root.path().getChildFile ("config/REZ EVIRA/instance.lock"));
    ASSERT_EQ (other.tryAcquire(), platform::InstanceLock::Outcome::acquired);

    const auto snapshot = app.run ({ "--snapshot", picture.getFullPathName() });
    ASSERT_TRUE (snapshot.exited);
    EXPECT_EQ (snapshot.exitCode, 1);
    EXPECT_EQ (snapshot.errorOutput, "REZ EVIRA Zuviver is already running. Close it and try again.\n");
    EXPECT_FALSE (picture.exists());

    // A second start of the window just ends.
    const auto window = app.run ({});
    ASSERT_TRUE (window.exited);
    EXPECT_EQ (window.exitCode, 0);
    EXPECT_EQ (window.errorOutput, "REZ EVIRA Zuviver is already running. Close it and try again.\n");
}

// A file in the folder's place stops the lock even for root, whom permission bits would not hold
// back.
TEST_F (Snapshot, EveryModeRefusesToRunWhenItCannotTakeTheInstanceLock)
{
    // The configuration folder is a file, so the lock file cannot be made.
    test::writeFile (root / "config", "not a folder");
    const juce::String sentence = "REZ EVIRA Zuviver can't make sure it runs only once, as its settings folder can't be written.";

    const auto snapshot = app.run ({ "--snapshot", picture.getFullPathName() });
    ASSERT_TRUE (snapshot.exited);
    EXPECT_EQ (snapshot.exitCode, 1);
    EXPECT_EQ (snapshot.errorOutput, sentence + "\n");
    EXPECT_FALSE (picture.exists());

    // Command mode gives the same sentence on standard output behind FAILED, where the snapshot
    // uses the error stream.
    const auto command = app.run ({ "--remove", products().getReference (0).name });
    ASSERT_TRUE (command.exited);
    EXPECT_EQ (command.exitCode, 1);
    EXPECT_EQ (command.output, "FAILED " + sentence + "\n");
}
