#include "platform/Locations.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"
#include "update/SelfUpdate.h"

#include <gtest/gtest.h>

namespace
{
// An installed application folder and update images made in the test, for a user of the test's own.
struct AppReplacement : ::testing::Test
{
    test::IsolatedUser user;
    test::TempFolder work { "zav-replace" };
    juce::File app = user.root / "Applications/REZ EVIRA Zuviver.app";

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        test::writeFile (app.getChildFile ("zuviver"), "#!/bin/sh\necho old\n", 0755);
    }

    // An image holding these application folders, each with a program saying `marker`.
    juce::File image (const juce::StringArray& apps, const juce::String& marker = "new")
    {
        return test::zipOf (work.path(), [&] (const juce::File& content)
        {
            for (auto& name : apps)
            {
                test::writeFile (content.getChildFile (name + "/zuviver"), "#!/bin/sh\necho " + marker + "\n", 0755);
                EXPECT_TRUE (juce::File::createSymbolicLink (content.getChildFile (name + "/lib"), "zuviver", true));
            }
        });
    }

    bool replace (const juce::File& target, const juce::File& img, juce::String& error)
    {
        juce::String path;
        const auto ok = SelfUpdate::replaceBundle (target, img, path, error);
        EXPECT_EQ (path, ok ? target.getFullPathName() : juce::String());
        return ok;
    }

    juce::String program() const { return app.getChildFile ("zuviver").loadFileAsString(); }

    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (auto& f : app.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        for (auto& f : platform::privateTempFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.removeString (app.getFileName());
        return names;
    }
};
}

TEST_F (AppReplacement, PutsTheImagesAppInPlaceWithItsLinksAndModes)
{
    juce::String error;
    ASSERT_TRUE (replace (app, image ({ "REZ EVIRA Zuviver.app" }), error)) << error;

    EXPECT_EQ (program(), "#!/bin/sh\necho new\n");
    EXPECT_EQ (test::modeOf (app.getChildFile ("zuviver")) & 0777, 0755);
    EXPECT_TRUE (app.getChildFile ("lib").isSymbolicLink());
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
}

TEST_F (AppReplacement, RefusesImagesWithoutExactlyOneSafeAppAndKeepsTheOldOne)
{
    const auto outside = work / "secret";
    test::writeFile (outside, "x");

    struct Case { const char* label; juce::File image; juce::String sentence; };
    const Case cases[] = {
        { "two apps", image ({ "A.app", "B.app" }), "The update file has no app inside." },
        { "no app", image ({ "Readme" }), "The update file has no app inside." },
        { "a link leading out", test::zipOf (work.path(), [&] (const juce::File& content)
          {
              test::writeFile (content.getChildFile ("X.app/zuviver"), "#!/bin/sh\n", 0755);
              EXPECT_TRUE (juce::File::createSymbolicLink (content.getChildFile ("X.app/escape"), outside.getFullPathName(), true));
          }), "The update is unsafe: its app must be a folder whose links stay inside it." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::String error;
        EXPECT_FALSE (replace (app, c.image, error));
        EXPECT_EQ (error, c.sentence);
        EXPECT_EQ (program(), "#!/bin/sh\necho old\n");
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
    }

    const auto junk = work / "junk.zip";
    test::writeNoise (junk, 1000, 3);
    juce::String error;
    EXPECT_FALSE (replace (app, junk, error));
    EXPECT_TRUE (error.startsWith ("Couldn't open the update (")) << error;
    EXPECT_EQ (program(), "#!/bin/sh\necho old\n");
}

TEST_F (AppReplacement, OnlyAnAppFolderOutsideTheUpdateFoldersIsReplaced)
{
    const auto img = image ({ "REZ EVIRA Zuviver.app" });
    const auto inTemp = platform::privateTempFolder().getChildFile ("Zuviver.app");
    test::writeFile (inTemp.getChildFile ("zuviver"), "old");
    const auto notApp = user.root / "bin";
    test::writeFile (notApp.getChildFile ("zuviver"), "old");

    for (const auto& target : { inTemp, notApp, juce::File() })
    {
        juce::String error;
        EXPECT_FALSE (replace (target, img, error)) << target.getFullPathName();
        EXPECT_EQ (error, "Move REZ EVIRA Zuviver to the Applications folder first, then update.");
    }

    EXPECT_EQ (notApp.getChildFile ("zuviver").loadFileAsString(), "old");
    EXPECT_EQ (inTemp.getChildFile ("zuviver").loadFileAsString(), "old");
}
