#include "support/AppRunner.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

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
                                                     "0.2.0", image.getFullPathName(), service.base() });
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
