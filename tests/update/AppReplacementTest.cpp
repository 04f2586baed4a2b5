/*
 * Runs SelfUpdate::replaceBundle on an application folder in a test user's own home, with update
 * images zipped on the spot. A test makes an image, hands it to replace, and then looks at the
 * error sentence, the program in the folder and whatever was left lying around. The old program is
 * a short script with known text, so reading it back shows whether a refused update left the old
 * application as it was. The lock, the private temporary folder and the application all belong to
 * that user.
 */
#include "platform/FolderLock.h"
#include "platform/Locations.h"
#include "support/AppendOnlyFolder.h"
#include "support/HeldFolder.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"
#include "update/SelfUpdate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// An installed application folder and update images made in the test, for a user of the test's own.
struct AppReplacement : ::testing::Test
{
    // Declared before app, whose path is built from user.root; members are initialised in this
    // order.
    test::IsolatedUser user;
    test::TempFolder work { "zav-replace" };
    juce::File app = user.root / "Applications/REZ EVIRA Zuviver.app";

    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running.
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        test::writeFile (app.getChildFile ("zuviver"), "#!/bin/sh\necho old\n", 0755);
    }

    // An image holding these application folders, each made as the maker ships it.
    juce::File image (const juce::StringArray& apps, const juce::String& marker = "new")
    {
        return test::zipOf (work.path(), [&] (const juce::File& content)
        {
            // The names need not end in .app: "Readme" gives an image with a folder that does not
            // count as an application.
            for (auto& name : apps)
                test::makeApp (content.getChildFile (name), marker);
        });
    }

    // An image whose one application folder `change` alters after it was made as shipped.
    juce::File imageWith (const std::function<void (const juce::File& app)>& change)
    {
        return test::zipOf (work.path(), [&] (const juce::File& content)
        {
            const auto bundle = content.getChildFile ("REZ EVIRA Zuviver.app");
            test::makeApp (bundle);
            // Runs after the application is complete and before the folder is zipped, so the
            // archive holds the altered state.
            change (bundle);
        });
    }

    bool replace (const juce::File& target, const juce::File& img, juce::String& error)
    {
        juce::String path;
        const auto ok = SelfUpdate::replaceBundle (target, img, path, error);
        // Checked on each call: the path is filled in on success and stays empty on failure, so a
        // caller can't mistake a refused update for a placed one.
        EXPECT_EQ (path, ok ? target.getFullPathName() : juce::String());
        return ok;
    }

    juce::String program() const { return app.getChildFile ("zuviver").loadFileAsString(); }

    juce::StringArray leftovers() const
    {
        // Looks in the two places where an update could leave something, beside the application
        // and in the private temporary folder. The search isn't recursive but does include hidden
        // files. An empty list means no unpacked image and no set-aside old copy remains.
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

    juce::MemoryBlock placed, shipped;
    ASSERT_TRUE (app.getChildFile ("zuviver").loadFileAsData (placed));
    ASSERT_TRUE (test::standInProgram().loadFileAsData (shipped));
    // Compared byte for byte, since the shipped program is a binary, unlike the script it
    // replaces.
    EXPECT_TRUE (placed == shipped);
    EXPECT_EQ (app.getChildFile ("res/marker.txt").loadFileAsString(), "new");
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ (test::modeOf (app.getChildFile ("zuviver")) & 0777, 0755);
    // Must arrive as a link; a copy of what it leads to would pass a check that only asks whether
    // it exists.
    EXPECT_TRUE (app.getChildFile ("lib").isSymbolicLink());
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
}

TEST_F (AppReplacement, RefusesImagesWithoutExactlyOneSafeAppAndKeepsTheOldOne)
{
    const auto outside = work / "secret";
    // The file exists, so the link in the third case is not a dangling one: it is refused for
    // where it leads.
    test::writeFile (outside, "x");

    struct Case { const char* label; juce::File image; juce::String sentence; };
    // Two applications and none give the same sentence, because the rule asks for exactly one. The
    // images lie in work, which leftovers does not search.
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
    // Not an archive at all, so it fails on opening, before anything is unpacked. The text in the
    // brackets may vary, so only the start of the sentence is compared.
    test::writeNoise (junk, 1000, 3);
    juce::String error;
    EXPECT_FALSE (replace (app, junk, error));
    EXPECT_TRUE (error.startsWith ("Couldn't open the update (")) << error;
    EXPECT_EQ (program(), "#!/bin/sh\necho old\n");
}

TEST_F (AppReplacement, WaitsWhileAnotherRunHoldsTheFolder)
{
    const auto img = image ({ "REZ EVIRA Zuviver.app" });
    const auto released = work / "released.txt";
    // The lock belongs to the folder around the application, not to the application itself. The
    // other holder must let go on its own, as replace blocks this thread until then.
    const test::HeldFolder other (platform::FolderLock::lockFileFor (app.getParentDirectory()), released, 2);
    // Without a held lock the replacement would succeed at once and prove nothing about waiting.
    ASSERT_TRUE (other.isHeld());

    juce::String error;
    ASSERT_TRUE (replace (app, img, error)) << error;
    EXPECT_TRUE (released.existsAsFile()) << "it went on only once the other had let go";
    EXPECT_EQ (app.getChildFile ("res/marker.txt").loadFileAsString(), "new");
}

// Write access is there, but the system refuses the change (on a Mac, App
// Management does so): the user reads why, not that the app is in use.
TEST_F (AppReplacement, AFolderTheSystemGuardsIsNamedAndTheOldAppStays)
{
    const auto img = image ({ "REZ EVIRA Zuviver.app" });
    // In an append-only folder new entries can be made but existing ones can be neither renamed
    // nor removed, so the old application can't be moved out of the way.
    const test::AppendOnlyFolder guard (app.getParentDirectory());
    if (! guard.isSet())
        GTEST_SKIP() << "this file system has no append-only folders";

    juce::String error;
    EXPECT_FALSE (replace (app, img, error));
    EXPECT_EQ (error, "The system didn't let REZ EVIRA Zuviver replace the app in " + app.getParentDirectory().getFullPathName() + ".");
    EXPECT_EQ (program(), "#!/bin/sh\necho old\n");
}

TEST_F (AppReplacement, OnlyAnAppFolderOutsideTheUpdateFoldersIsReplaced)
{
    const auto img = image ({ "REZ EVIRA Zuviver.app" });
    // Has the right kind of name but lies in the wrong place; notApp below is the reverse, a
    // folder with a program whose name does not end in .app.
    const auto inTemp = platform::privateTempFolder().getChildFile ("Zuviver.app");
    test::writeFile (inTemp.getChildFile ("zuviver"), "old");
    const auto notApp = user.root / "bin";
    test::writeFile (notApp.getChildFile ("zuviver"), "old");

    // The empty File stands for an application whose own place is not known. All three get the
    // same advice, and replace checks that no path is returned.
    for (const auto& target : { inTemp, notApp, juce::File() })
    {
        juce::String error;
        EXPECT_FALSE (replace (target, img, error)) << target.getFullPathName();
        EXPECT_EQ (error, "Move REZ EVIRA Zuviver to the Applications folder first, then update.");
    }

    EXPECT_EQ (notApp.getChildFile ("zuviver").loadFileAsString(), "old");
    EXPECT_EQ (inTemp.getChildFile ("zuviver").loadFileAsString(), "old");
}

namespace
{
// A copy of the stand-in program whose ELF header names another machine.
void writeForeignProgram (const juce::File& program)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (test::standInProgram().loadFileAsData (bytes));
    // The two bytes at offsets 18 and 19 are read and written below.
    ASSERT_GT (bytes.getSize(), 20u);

    // e_machine, in the file's byte order: 62 is x86-64, 183 AArch64.
    auto* machine = static_cast<unsigned char*> (bytes.getData()) + 18;
    // Byte 5 of an ELF header gives the byte order: 1 is little-endian, 2 big-endian.
    const bool littleEndian = static_cast<const char*> (bytes.getData())[5] == 1;
    const int current = littleEndian ? machine[0] | (machine[1] << 8) : (machine[0] << 8) | machine[1];
    // On x86-64 the bytes are 3E 00, which read as 62; the other machine is then 183, written back
    // as B7 00. On AArch64 it goes the other way, and any further machine gets 183 too.
    const int other = current == 183 ? 62 : 183;
    machine[littleEndian ? 0 : 1] = (unsigned char) (other & 0xff);
    machine[littleEndian ? 1 : 0] = (unsigned char) (other >> 8);

    // The mode is set once the file is written; without execute bits the update would be refused
    // for that instead of for the machine.
    ASSERT_TRUE (program.replaceWithData (bytes.getData(), bytes.getSize()));
    ::chmod (program.getFullPathName().toRawUTF8(), 0755);
}
}

TEST_F (AppReplacement, RefusesAnAppWhoseProgramCannotRunHereAndKeepsTheOldOne)
{
    const juce::String missing = "The update is incomplete: its app has no program file at zuviver.";
    const juce::String notExecutable = "The update is broken: its app's program zuviver is not executable.";
    const juce::String foreign = "The update does not suit this computer: its app's program zuviver is not a program for this machine.";

    // JUCE's own archive writer stores no Unix modes, so the program unpacks without execute bits.
    const auto withoutModes = [this]
    {
        const auto marker = work / "marker.txt";
        test::writeFile (marker, "new");
        // The folder names exist only inside the archive: each file is stored under the path given
        // beside it.
        return test::zipWithNames (work / "no-modes.zip", { { test::standInProgram(), "REZ EVIRA Zuviver.app/zuviver" },
                                                            { marker, "REZ EVIRA Zuviver.app/res/marker.txt" } });
    };

    struct Case { const char* label; juce::File image; juce::String sentence; };
    const Case cases[] = {
        { "no program", imageWith ([] (const juce::File& a)
          {
              a.getChildFile ("lib").deleteFile();
              a.getChildFile ("zuviver").deleteFile();
          }), missing },
        { "a folder in its place", imageWith ([] (const juce::File& a)
          {
              a.getChildFile ("lib").deleteFile();
              a.getChildFile ("zuviver").deleteFile();
              // Creates zuviver as a folder with an executable file in it. Folders usually carry
              // execute bits too, so looking at the mode alone would let this pass.
              test::writeFile (a.getChildFile ("zuviver/zuviver"), "inside", 0755);
          }), missing },
        { "a link in its place", imageWith ([] (const juce::File& a)
          {
              a.getChildFile ("lib").deleteFile();
              a.getChildFile ("bin").createDirectory();
              EXPECT_TRUE (a.getChildFile ("zuviver").moveFileTo (a.getChildFile ("bin/zuviver")));
              // The link is relative and stays inside the application, so the rule about links
              // leading out does not apply. It is refused because the program itself must be a
              // regular file.
              EXPECT_TRUE (juce::File::createSymbolicLink (a.getChildFile ("zuviver"), "bin/zuviver", true));
          }), missing },
        { "an archive without Unix modes", withoutModes(), notExecutable },
        { "a program for another machine", imageWith ([] (const juce::File& a) { writeForeignProgram (a.getChildFile ("zuviver")); }), foreign },
        { "a script", imageWith ([] (const juce::File& a) { test::writeFile (a.getChildFile ("zuviver"), "#!/bin/sh\necho new\n", 0755); }), foreign },
        { "an empty file", imageWith ([] (const juce::File& a) { test::writeFile (a.getChildFile ("zuviver"), "", 0755); }), foreign },
    };

    // The installed program is itself a script, yet a script in an image is refused as foreign:
    // only the new program is judged, never the one it would replace.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::String error;
        EXPECT_FALSE (replace (app, c.image, error));
        EXPECT_EQ (error, c.sentence);
        EXPECT_EQ (program(), "#!/bin/sh\necho old\n");
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
    }
}
