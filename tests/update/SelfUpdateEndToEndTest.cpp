#include "support/AppRunner.h"
#include "support/Namespace.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A copy of the built application installed as an "….app" folder, updating
// itself from the real service in snapshot mode.
struct SelfUpdateEndToEnd : ::testing::Test
{
    test::TempFolder root { "zav-selfupdate" };
    juce::File home = root / "home";
    juce::File app = root / "Applications/REZ EVIRA Zuviver.app";
    juce::File record = root / "started.txt";
    test::RunningService service;
    test::AppRun run;

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        ASSERT_TRUE (app.createDirectory());
        ASSERT_TRUE (test::appBinary().copyFileTo (app.getChildFile ("zuviver")));
        ASSERT_TRUE (app.getChildFile ("zuviver").setExecutePermission (true));

        // The new version's program only notes whether the old process's
        // instance lock was already free when it started.
        const auto lock = root.path().getChildFile ("config/REZ EVIRA/instance.lock");
        const auto image = test::zipOf (root.path(), [&] (const juce::File& content)
        {
            test::writeFile (content.getChildFile ("REZ EVIRA Zuviver.app/zuviver"),
                             "#!/bin/sh\nif flock -n '" + lock.getFullPathName() + "' true; then echo after > '"
                                 + record.getFullPathName() + "'; else echo during > '" + record.getFullPathName() + "'; fi\n",
                             0755);
        });

        const auto publish = platform::runProcess ({ ZAV_PUBLISH_PATH, service.releases.path().getFullPathName(), "linux",
                                                     "0.2.0", image.getFullPathName(), service.base(),
                                                     test::updateKey().getFullPathName() });
        ASSERT_TRUE (publish.succeeded()) << publish.output << publish.errorOutput;

        run.binary = app.getChildFile ("zuviver");
        run.environment = test::AppRun::ownUser (home, root.path());
        run.environment.addArray ({ "ZAV_API=" + service.base(), "ZAV_AUTOUPDATE=1", "ZAV_AUTOINSTALL", "DISPLAY",
                                    "ZAV_CONNECT_MANIFEST=" + service.base() + "/downloads/connect.json" });
    }

    juce::Array<juce::File> privateFiles() const
    {
        return root.path().getChildFile ("cache/REZ EVIRA/tmp").findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    }
};
}

TEST_F (SelfUpdateEndToEnd, ReplacesTheAppAndStartsTheNewOneAfterTheOldHasEnded)
{
    const auto r = run.run ({ "--snapshot", (root / "window.png").getFullPathName() });

    ASSERT_TRUE (r.exited) << r.output << r.errorOutput;
    EXPECT_EQ (r.exitCode, 0) << r.errorOutput;

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! record.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);

    EXPECT_EQ (record.loadFileAsString().trim(), "after") << "the new version starts once the old one has gone";
    EXPECT_TRUE (app.getChildFile ("zuviver").loadFileAsString().startsWith ("#!/bin/sh")) << "the bundle is the new one";
    EXPECT_TRUE (privateFiles().isEmpty()) << "the image and the opened image are gone";
    EXPECT_TRUE (app.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());
}

TEST_F (SelfUpdateEndToEnd, DryRunVerifiesTheImageAndChangesNothing)
{
    run.environment.add ("ZAV_UPDATE_DRYRUN=1");
    const auto before = app.getChildFile ("zuviver").getSize();

    const auto r = run.run ({ "--snapshot", (root / "window.png").getFullPathName() });

    ASSERT_TRUE (r.exited);
    EXPECT_EQ (r.exitCode, 0) << r.errorOutput;
    EXPECT_EQ (app.getChildFile ("zuviver").getSize(), before);
    EXPECT_FALSE (record.exists());

    const auto kept = privateFiles();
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

        if (IsSkipped())
            return;

        if (::geteuid() != 0 || ! juce::File ("/usr/bin/setpriv").existsAsFile() || ! juce::File ("/usr/bin/sudo").existsAsFile())
            GTEST_SKIP() << "needs root, setpriv and sudo, to run the application as the user nobody";

        for (auto folder : { app.getParentDirectory(), app })
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        ::chmod (root.path().getFullPathName().toRawUTF8(), 01777);
        home.createDirectory();
        ::chown (home.getFullPathName().toRawUTF8(), 65534, 65534);

        run.prefix = { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
        run.environment.add ("ZAV_ADMIN_TEST=sudo");
    }

    juce::String ownerAndMode (const juce::File& f) const
    {
        struct stat info {};
        ::lstat (f.getFullPathName().toRawUTF8(), &info);
        char mode[8];
        std::snprintf (mode, sizeof (mode), "%o", (unsigned) (info.st_mode & 07777));
        return juce::String ((int) info.st_uid) + " " + juce::String (mode);
    }
};
}

TEST_F (SelfUpdateAsAnotherUser, ARefusedPasswordKeepsTheOldApp)
{
    // sudo asks nobody for a password, which nobody can give: a dismissed prompt.
    const auto before = app.getChildFile ("zuviver").getSize();
    const auto r = run.run ({ "--snapshot", (root / "window.png").getFullPathName() });

    ASSERT_TRUE (r.exited) << r.output << r.errorOutput;
    EXPECT_EQ (r.exitCode, 0) << r.errorOutput;
    EXPECT_EQ (app.getChildFile ("zuviver").getSize(), before) << "the old application is untouched";
    EXPECT_FALSE (record.exists());
    EXPECT_TRUE (app.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());
    EXPECT_TRUE (privateFiles().isEmpty()) << "the image is gone";
}

TEST_F (SelfUpdateAsAnotherUser, TheRunnerPutsTheNewAppInPlaceAsRootsOwn)
{
    if (! test::canUseMountNamespace())
        GTEST_SKIP() << "needs a private mount namespace, to let nobody use sudo there only";

    // In the child's own namespace only, nobody may use sudo without a password.
    const auto rules = root / "sudoers.d";
    test::writeFile (rules.getChildFile ("zav-test"), "nobody ALL=(ALL) NOPASSWD: ALL\n", 0440);
    run.prefix = test::inMountNamespace ("mount --bind \"$0\" /etc/sudoers.d && exec \"$@\"", rules.getFullPathName());
    run.prefix.addArray ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });

    const auto r = run.run ({ "--snapshot", (root / "window.png").getFullPathName() });
    ASSERT_TRUE (r.exited) << r.output << r.errorOutput;

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! record.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);

    EXPECT_TRUE (app.getChildFile ("zuviver").loadFileAsString().startsWith ("#!/bin/sh")) << "the bundle is the new one";
    EXPECT_EQ (ownerAndMode (app), "0 755");
    EXPECT_EQ (ownerAndMode (app.getChildFile ("zuviver")), "0 755");
    EXPECT_EQ (record.loadFileAsString().trim(), "after");
    EXPECT_TRUE (app.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());
}
