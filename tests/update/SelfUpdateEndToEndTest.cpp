#include "app/BuildSettings.h"
#include "platform/Locations.h"
#include "support/AppRunner.h"
#include "support/Namespace.h"
#include "support/PanelProbe.h"
#include "support/Pictures.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"
#include "support/VirtualDisplay.h"
#include "support/ZipMaker.h"
#include "ui/Look.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A copy of the built application installed as an "….app" folder, updating
// itself from the real service in snapshot mode.
struct SelfUpdateEndToEnd : ::testing::Test
{
    // Declared first because home, app and record are built from it in declaration order; it is
    // also destroyed after them.
    test::TempFolder root { "zav-selfupdate" };
    juce::File home = root / "home";
    juce::File app = root / "Applications/REZ EVIRA Zuviver.app";
    juce::File record = root / "started.txt";
    test::RunningService service;
    test::AppRun run;

    // A skip or a failed ASSERT returns from here at once, and GoogleTest then leaves out the test
    // body, so the tests may rely on a published update and a filled environment.
    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        // The application folder holds the program directly under the name "zuviver". It is a
        // copy, so the update replaces this one and not the build's own binary.
        ASSERT_TRUE (app.createDirectory());
        ASSERT_TRUE (test::appBinary().copyFileTo (app.getChildFile ("zuviver")));
        ASSERT_TRUE (app.getChildFile ("zuviver").setExecutePermission (true));

        // The new version's program only notes whether the old process's
        // instance lock was already free when it started.
        const auto image = test::appImage (root.path());

        // The key has to be named before publishing, because the tool goes ahead only for a signer
        // that the release folder lists.
        service.nameSigningKeys ({ test::updateKey().loadFileAsString() });
        // The arguments go by position: release folder, platform, version, image, base address
        // and, last, the private key that signs the image.
        const auto publish = platform::runProcess ({ ZAV_PUBLISH_PATH, service.releases.path().getFullPathName(), "linux",
                                                     "0.2.0", image.getFullPathName(), service.base(),
                                                     test::updateKey().getFullPathName() });
        ASSERT_TRUE (publish.succeeded()) << publish.output << publish.errorOutput;

        run.binary = app.getChildFile ("zuviver");
        run.environment = test::AppRun::ownUser (home, root.path());
        run.environment.addArray ({ "ZAV_API=" + service.base(), "ZAV_AUTOUPDATE=1", "ZAV_AUTOINSTALL", "DISPLAY",
                                    "ZAV_CONNECT_MANIFEST=" + service.base() + "/downloads/connect.json",
                                    "ZAV_STAND_IN_LOCK=" + root.path().getChildFile ("config/REZ EVIRA/instance.lock").getFullPathName(),
                                    "ZAV_STAND_IN_RECORD=" + record.getFullPathName() });
    }

    // Whether the application folder holds the new version from the image.
    bool holdsTheNewApp() const
    {
        juce::MemoryBlock placed, shipped;
        // The program is compared byte for byte and the marker by its text, so neither a new
        // program alone nor a new resource folder alone counts. If either program can't be read,
        // the result is false and the two empty blocks are never compared.
        return app.getChildFile ("zuviver").loadFileAsData (placed) && test::standInProgram().loadFileAsData (shipped)
            && placed == shipped && app.getChildFile ("res/marker.txt").loadFileAsString() == "new";
    }

    // Lists only the direct children of the private folder, so an opened image counts as one entry
    // however much it holds. A folder that doesn't exist also gives an empty list.
    juce::Array<juce::File> privateFiles() const
    {
        return root.path().getChildFile ("cache/REZ EVIRA/tmp").findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    }
};
}

TEST_F (SelfUpdateEndToEnd, ReplacesTheAppAndStartsTheNewOneAfterTheOldHasEnded)
{
    const auto r = run.run ({ "--snapshot", (root / "window.png").getFullPathName() });

    // Fatal, because waiting for the successor makes sense only once the old process has ended by
    // itself.
    ASSERT_TRUE (r.exited) << r.output << r.errorOutput;
    EXPECT_EQ (r.exitCode, 0) << r.errorOutput;

    // The old process starts the new version, so the test has no handle to wait on and looks at
    // the record every 50 ms for up to 20 seconds. Running out of time is no failure in itself;
    // the check of the record's text then fails.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (record.loadFileAsString().isEmpty() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);

    EXPECT_EQ (record.loadFileAsString().trim(), "after") << "the new version starts once the old one has gone";
    EXPECT_TRUE (holdsTheNewApp());
    EXPECT_TRUE (privateFiles().isEmpty()) << "the image and the opened image are gone";
    // The pattern matches names that begin with a dot, so a hidden working folder left beside the
    // application fails the test.
    EXPECT_TRUE (app.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());
}

TEST_F (SelfUpdateEndToEnd, DryRunVerifiesTheImageAndChangesNothing)
{
    // Added on top of SetUp's environment, so this run differs from the one in the test above by
    // the dry run alone.
    run.environment.add ("ZAV_UPDATE_DRYRUN=1");
    const auto before = app.getChildFile ("zuviver").getSize();

    const auto r = run.run ({ "--snapshot", (root / "window.png").getFullPathName() });

    ASSERT_TRUE (r.exited);
    EXPECT_EQ (r.exitCode, 0) << r.errorOutput;
    EXPECT_EQ (app.getChildFile ("zuviver").getSize(), before);
    EXPECT_FALSE (record.exists());

    const auto kept = privateFiles();
    // Fatal, so that kept[0] is read only when it exists. Exactly one entry also means that no
    // opened folder lies beside the archive.
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (kept[0].getFileName(), "DED-UDUDA-Vodariz-0.2.0.zip");
}

namespace
{
// The same, run as the user nobody while the application folder stays root's.
struct SelfUpdateAsAnotherUser : SelfUpdateEndToEnd
{
    void SetUp() override
    {
        SelfUpdateEndToEnd::SetUp();

        // A skip in the base class returns only from the base's SetUp. Without this check the code
        // below would go on with no application folder to work on.
        if (IsSkipped())
            return;

        // Only root can take on another user's id and give the home folder away with chown.
        if (::geteuid() != 0 || ! juce::File ("/usr/bin/setpriv").existsAsFile())
            GTEST_SKIP() << "needs root and setpriv, to run the application as the user nobody";

        // Installed as the package installs it: the helper beside the
        // application, whose files the update keeps (it only changes them).
        const auto helper = app.getSiblingFile ("zuviver-helper");
        ASSERT_TRUE (juce::File (ZAV_HELPER_PATH).copyFileTo (helper));
        ::chmod (helper.getFullPathName().toRawUTF8(), 0755);
        // With an "old" marker in place, holdsTheNewApp() shows that the update overwrote an
        // existing file and didn't merely add one.
        test::writeFile (app.getChildFile ("res/marker.txt"), "old", 0644);
        // The target is relative, so the link points at the program beside it wherever the folder
        // lies.
        ASSERT_TRUE (juce::File::createSymbolicLink (app.getChildFile ("lib"), "zuviver", true));

        // Mode 0755 lets nobody read and run the application but not write to its folders, so the
        // replacement needs the privileged step. The test's root gets 01777 instead: nobody can
        // create the cache, config and record there, while the sticky bit keeps that user from
        // renaming or deleting root's Applications folder.
        for (auto folder : { app.getParentDirectory(), app, app.getChildFile ("res") })
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        ::chmod (root.path().getFullPathName().toRawUTF8(), 01777);
        // The home folder is handed to 65534, the same user and group id that setpriv takes on
        // below.
        home.createDirectory();
        ::chown (home.getFullPathName().toRawUTF8(), 65534, 65534);

        // These words go before the program on the child's command line. Clearing the groups
        // matters because the child would otherwise keep root's supplementary groups and the
        // access they give.
        run.prefix = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
    }

    // Gives the user id and the octal permission bits: a folder of root's with st_mode 040755
    // becomes "0 755", as the mask 07777 drops the file type. lstat describes a link itself, not
    // its target. If it fails, the zeroed struct gives "0 0", which matches no expected value.
    juce::String ownerAndMode (const juce::File& f) const
    {
        struct stat info {};
        ::lstat (f.getFullPathName().toRawUTF8(), &info);
        // The mask leaves at most four octal digits, such as 1777, so these eight bytes hold them
        // and the terminator.
        char mode[8];
        std::snprintf (mode, sizeof (mode), "%o", (unsigned) (info.st_mode & 07777));
        return juce::String ((int) info.st_uid) + " " + juce::String (mode);
    }
};
}

namespace
{
// The status line (its dot and sentence) as the window draws it for an error.
const juce::Rectangle<int> statusLine (268, 676, 486, 44);

// Draws the expected status line in this process with the application's own MainComponent, so no
// stored picture is needed. The panel gets a user of its own and an address without a service,
// which keeps the real user's settings and a running service out of the picture.
juce::Image statusLineShowing (const juce::String& sentence)
{
    test::IsolatedUser user;
    user.env.set ("ZAV_API", "http://127.0.0.1:1");
    Look look;
    juce::Desktop::getInstance().setDefaultLookAndFeel (&look);

    // Declared outside the block so that it outlives the panel, which has to be gone before the
    // look is taken away.
    juce::Image picture;
    {
        MainComponent panel;
        MainComponentProbe (panel).setStatus (sentence, true);
        picture = panel.createComponentSnapshot (statusLine, true, 1.0f);
    }

    // Lets messages that the panel left behind run while the look and the isolated user still
    // exist.
    test::pump (50);
    // The look is a local object, so the desktop has to let go of it before this function returns.
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    return picture;
}
}

TEST_F (SelfUpdateAsAnotherUser, ARefusedPasswordKeepsTheOldApp)
{
    if (! test::canUseMountNamespace() || ! juce::File ("/usr/bin/pkexec").existsAsFile())
        GTEST_SKIP() << "needs a private mount namespace to stand in for pkexec";

    test::VirtualDisplay display;
    if (! display.isRunning())
        GTEST_SKIP() << "Xvfb is needed for the window";

    // pkexec as a user who dismisses the password dialog, bound over the real
    // one in the child's namespace only; it notes what it was asked to run.
    const auto asked = root / "pkexec-asked.txt";
    const auto dismissing = root / "pkexec-dismissing";
    // Exit status 126 is how pkexec reports a dismissed dialog. The script writes one argument per
    // line, which lets the test count and compare them afterwards.
    test::writeFile (dismissing, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + asked.getFullPathName() + "'\nexit 126\n", 0755);

    // The bind mount needs root, so it comes first and setpriv gives up the rights inside the new
    // namespace. The finished order is timeout, the namespace's shell, setpriv, then the
    // application. In the shell's script "$0" is the path of the fake pkexec and "$@" is all that
    // follows it.
    auto prefix = test::inMountNamespace ("mount --bind \"$0\" /usr/bin/pkexec && exec \"$@\"", dismissing.getFullPathName());
    prefix.addArray (run.prefix);
    // Ends the child after 180 seconds. The future returned by std::async waits for its task when
    // it is destroyed, so an ASSERT that returns early, with the window still open, would
    // otherwise block the test for as long as the application runs.
    run.prefix = juce::StringArray { "timeout", "180" };
    run.prefix.addArray (prefix);
    run.environment.add ("DISPLAY=" + display.name());

    const auto before = app.getChildFile ("zuviver").loadFileAsString();
    // run() returns only when the application has ended, so it needs a thread of its own while
    // this one watches the window. The fixture's run must not be changed until running.get() has
    // returned. Without --snapshot the window stays open until it is closed.
    auto running = std::async (std::launch::async, [this] { return run.run ({}); });

    const auto window = display.findWindow ("REZ EVIRA Zuviver");
    ASSERT_NE (window, 0ul);

    // The update card is up once its pill is drawn; the pill starts the update.
    const juce::Point<int> pill (12 + 140, 510 + 31);
    // The sampled pixel is x = 152, y = 541 in the window, the same point that is clicked next. A
    // brightness above 0.8 there counts as the pill being drawn.
    const auto offered = test::pumpUntil ([&] { return display.capture (window).getPixelAt (pill.x, pill.y).getBrightness() > 0.8f; });

    if (offered)
        display.click (window, pill.x, pill.y);

    // The privileged step is reached, and refused; then the user is told so.
    const auto askedFor = offered && test::pumpUntil ([&] { return asked.existsAsFile(); });
    // The folder and site names come from the application's own functions, so the sentence keeps
    // matching when one of those names changes; the rest of the wording has to be kept equal by
    // hand.
    const auto told = statusLineShowing ("Cancelled. The administrator password is needed to install into "
                                         + platform::systemPluginRootName() + ". You can also get it from "
                                         + buildSettings::webSiteName() + ".");
    // Each wait is made only if the one before it succeeded, so a missing card doesn't also cost
    // the timeouts of the later steps.
    const auto shown = askedFor && test::pumpUntil ([&]
    {
        // The window is cut to the same rectangle that the expected picture was drawn from, so
        // both are 486 by 44 pixels.
        return test::lookAlike (display.capture (window).getClippedImage (statusLine), told);
    });

    // Closed whatever happened, so that a failure ends the test at once too.
    display.requestClose (window);
    // Waits for the application to end, so the files checked below no longer change under the
    // test.
    const auto r = running.get();
    EXPECT_TRUE (r.exited && r.exitCode == 0) << "status " << r.exitCode << ", signal " << r.signal << r.errorOutput;

    EXPECT_TRUE (offered) << "no update card";
    EXPECT_TRUE (askedFor) << "the password was never asked for";
    // One line per argument: the helper's path, the command and the four values named in the
    // message make six.
    const auto words = juce::StringArray::fromLines (asked.loadFileAsString().trimEnd());
    EXPECT_TRUE (words.size() == 6 && words[0] == app.getSiblingFile ("zuviver-helper").getFullPathName() && words[1] == "replace-app")
        << "the helper beside the application, asked to replace it with a signed image (version, size, signature, keys): "
        << asked.loadFileAsString();
    EXPECT_TRUE (shown) << "the status line never showed the refusal";
    EXPECT_EQ (app.getChildFile ("zuviver").loadFileAsString(), before) << "the old application is untouched";
    EXPECT_FALSE (record.exists());
    EXPECT_TRUE (app.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());
    EXPECT_TRUE (privateFiles().isEmpty()) << "the image is gone";
}

TEST_F (SelfUpdateAsAnotherUser, TheRunnerPutsTheNewAppInPlaceAsRootsOwn)
{
    if (! test::canUseMountNamespace() || ! juce::File ("/usr/bin/sudo").existsAsFile())
        GTEST_SKIP() << "needs sudo and a private mount namespace, to let nobody use sudo there only";

    // Has the application gain its rights through sudo, which needs no dialog once the rule below
    // is in force.
    run.environment.add ("ZAV_ADMIN_TEST=sudo");

    // In the child's own namespace only, nobody may use sudo without a password.
    const auto rules = root / "sudoers.d";
    // sudo passes over files in this folder whose names contain a dot, so the name has to stay
    // without one; 0440 is the usual mode for such rules.
    test::writeFile (rules.getChildFile ("zav-test"), "nobody ALL=(ALL) NOPASSWD: ALL\n", 0440);
    // The helper's record goes to a fresh folder over /usr/local/lib there too.
    run.prefix = test::inMountNamespace ("mount --bind \"$0\" /etc/sudoers.d && mount -t tmpfs -o mode=0755 zav-lib /usr/local/lib && exec \"$@\"",
                                         rules.getFullPathName());
    // The assignment above replaced the prefix from SetUp, so the switch to nobody is added again.
    // It has to follow the mounts, which need root.
    run.prefix.addArray ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });

    const auto r = run.run ({ "--snapshot", (root / "window.png").getFullPathName() });
    ASSERT_TRUE (r.exited) << r.output << r.errorOutput;

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (record.loadFileAsString().isEmpty() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);

    EXPECT_TRUE (holdsTheNewApp());
    // User 65534 downloaded the image, so files that kept their owner would show that id here and
    // leave the installed program open to changes by that user.
    EXPECT_EQ (ownerAndMode (app), "0 755");
    EXPECT_EQ (ownerAndMode (app.getChildFile ("zuviver")), "0 755");
    EXPECT_EQ (record.loadFileAsString().trim(), "after");
    EXPECT_TRUE (app.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());
}

namespace
{
// Two instances of one shared installation, each of another user (their own
// home folders), updating it at the same moment.
struct ConcurrentSelfUpdate : ::testing::Test
{
    // SetUp puts files 0 to 149 into the image and state() looks for the same ones, so both have
    // to use this number.
    static constexpr int manyFiles = 150;

    test::TempFolder root { "zav-selfupdate-race" };
    juce::File app = root / "Applications/REZ EVIRA Zuviver.app";
    juce::File record = root / "started.txt";
    test::RunningService service;
    // The two runs share the application, the service and the record; their home, config and lock
    // lie in folders of their own.
    test::AppRun runs[2];

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        // Many files make each copy, swap and deletion take long enough to overlap.
        const auto image = test::zipOf (root.path(), [] (const juce::File& content)
        {
            const auto newApp = content.getChildFile ("REZ EVIRA Zuviver.app");
            test::makeApp (newApp);
            for (int f = 0; f < manyFiles; ++f)
                test::writeFile (newApp.getChildFile ("res/many/" + juce::String (f) + ".txt"), "new");
        });

        // Signed, as the test build of the application requires.
        service.nameSigningKeys ({ test::updateKey().loadFileAsString() });
        const auto publish = platform::runProcess ({ ZAV_PUBLISH_PATH, service.releases.path().getFullPathName(), "linux",
                                                     "0.2.0", image.getFullPathName(), service.base(),
                                                     test::updateKey().getFullPathName() });
        ASSERT_TRUE (publish.succeeded()) << publish.output << publish.errorOutput;

        for (int i = 0; i < 2; ++i)
        {
            const auto own = root / ("user-" + juce::String (i));
            runs[i].binary = app.getChildFile ("zuviver");
            runs[i].environment = test::AppRun::ownUser (own.getChildFile ("home"), own);
            runs[i].environment.addArray ({ "ZAV_API=" + service.base(), "ZAV_AUTOUPDATE=1", "ZAV_AUTOINSTALL", "DISPLAY",
                                            "ZAV_CONNECT_MANIFEST=" + service.base() + "/downloads/connect.json",
                                            "ZAV_STAND_IN_LOCK=" + own.getChildFile ("config/REZ EVIRA/instance.lock").getFullPathName(),
                                            "ZAV_STAND_IN_RECORD=" + record.getFullPathName() });
        }
    }

    // Called before each attempt. The whole folder goes first, because "new" files left by the
    // last attempt would let state() accept an incomplete update.
    void installOldVersion()
    {
        app.deleteRecursively();
        ASSERT_TRUE (app.createDirectory());
        ASSERT_TRUE (test::appBinary().copyFileTo (app.getChildFile ("zuviver")));
        ASSERT_TRUE (app.getChildFile ("zuviver").setExecutePermission (true));
    }

    // "new" when the folder holds the whole new version, else what is wrong.
    juce::String state() const
    {
        juce::MemoryBlock placed, shipped;

        if (! app.getChildFile ("zuviver").loadFileAsData (placed) || ! test::standInProgram().loadFileAsData (shipped) || placed != shipped)
            return "no new program";

        // A missing file reads as an empty string, so it fails like one with other text. If only
        // files 0 to 99 had arrived, the result would be "file 100 missing".
        for (int f = 0; f < manyFiles; ++f)
            if (app.getChildFile ("res/many/" + juce::String (f) + ".txt").loadFileAsString() != "new")
                return "file " + juce::String (f) + " missing";

        return app.getChildFile ("res/marker.txt").loadFileAsString() == "new" ? "new" : "no marker";
    }
};
}

TEST_F (ConcurrentSelfUpdate, TwoInstancesUpdatingOneAppLeaveTheWholeNewOne)
{
    // Whether the two updates overlap, and at which step, depends on timing, so the race is run
    // several times.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        SCOPED_TRACE (attempt);
        installOldVersion();
        // The lines counted below have to come from this attempt alone.
        record.deleteFile();
        platform::ProcessResult results[2];

        // Each thread writes only its own element of results, and they are read after both joins,
        // so no lock is needed.
        std::thread first ([&] { results[0] = runs[0].run ({ "--snapshot", (root / "window-0.png").getFullPathName() }); });
        std::thread second ([&] { results[1] = runs[1].run ({ "--snapshot", (root / "window-1.png").getFullPathName() }); });
        first.join();
        second.join();

        for (const auto& r : results)
            EXPECT_TRUE (r.exited && r.exitCode == 0) << r.output << r.errorOutput;

        // Each instance that reported its update as done started the new version once it had ended.
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;
        // Trimming first keeps the final newline out of the count: "after\n" is one line,
        // "after\nafter\n" is two.
        while (juce::StringArray::fromLines (record.loadFileAsString().trim()).size() < 2 && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (50);

        // Compared untrimmed and in full, so a single start, a third line or any other word fails.
        EXPECT_EQ (record.loadFileAsString(), "after\nafter\n") << "both updates were done, each started the new version\n"
                                                                  << results[0].output << results[0].errorOutput << "\n"
                                                                  << results[1].output << results[1].errorOutput;
        EXPECT_EQ (state(), "new");
        EXPECT_TRUE (app.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());

        // HasFailure() stays true for the rest of the test, so later attempts could not change the
        // result.
        if (HasFailure())
            break;
    }
}
