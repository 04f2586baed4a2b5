#include "platform/Subprocess.h"
#include "support/Namespace.h"
#include "support/TarMaker.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The helper program itself, as pkexec starts it: as root, in a private mount
// namespace with a temporary folder over /usr/local/lib, so the machine's own
// plug-in folder is never touched.
namespace
{
using K = test::TarEntry::Kind;
const std::string bundle = "Velvet Drift.vst3";

struct Helper : ::testing::Test
{
    test::TempFolder root { "zav-helper" };
    juce::File systemLib = root / "usr-local-lib";
    juce::File folder = systemLib.getChildFile ("vst3");

    void SetUp() override
    {
        if (! test::canUseMountNamespace())
            GTEST_SKIP() << "needs root and a private mount namespace, so that /usr/local/lib can be a temporary folder";

        ASSERT_TRUE (systemLib.createDirectory());
        ::chmod (systemLib.getFullPathName().toRawUTF8(), 0755);
    }

    // The helper with `words`, the file `input` as its standard input.
    juce::StringArray command (const juce::StringArray& words, const juce::File& input, const juce::String& before = {}) const
    {
        auto args = test::inMountNamespace ("mount --bind \"$0\" /usr/local/lib && " + before + " exec \"$@\" < '"
                                                + input.getFullPathName() + "'",
                                            systemLib.getFullPathName());
        args.add (ZAV_HELPER_PATH);
        args.addArray (words);
        return args;
    }

    platform::ProcessResult run (const juce::StringArray& words, const juce::File& input, const juce::String& before = {}) const
    {
        return platform::runProcess (command (words, input, before), { true, 60000 });
    }

    platform::ProcessResult place (const std::vector<test::TarEntry>& entries, const juce::StringArray& names = { juce::String (bundle) })
    {
        juce::StringArray words { "place" };
        words.addArray (names);
        return run (words, test::makeTar (root / "stream.tar", entries));
    }

    juce::File placed() const { return folder.getChildFile (bundle); }

    juce::StringArray leftovers() const
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, ".*"))
            names.add (f.getFileName());
        return names;
    }
};

struct BadWords
{
    const char* label;
    std::vector<std::string> words;
};
}

TEST_F (Helper, PlacesReplacesAndRemovesBundlesAsRootsOwn)
{
    auto r = place (test::bundleEntries (bundle, "v1"));
    ASSERT_TRUE (r.succeeded()) << r.output;
    EXPECT_EQ (placed().getChildFile ("Contents/marker.txt").loadFileAsString(), "v1");

    // Files only the old bundle had are gone after a replacement.
    auto second = test::bundleEntries (bundle, "v2");
    second.erase (second.begin() + 4);
    r = place (second);
    ASSERT_TRUE (r.succeeded()) << r.output;
    EXPECT_EQ (placed().getChildFile ("Contents/x86_64-linux/plugin.so").loadFileAsString(), "binary v2");
    EXPECT_FALSE (placed().getChildFile ("Contents/marker.txt").exists());

    struct stat info {};
    ASSERT_EQ (::lstat (placed().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_uid, 0u);
    EXPECT_EQ (info.st_mode & 07777, 0755u);
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");

    r = run ({ "remove", juce::String (bundle), "Missing.vst3" }, juce::File ("/dev/null"));
    ASSERT_TRUE (r.succeeded()) << r.output;
    EXPECT_FALSE (placed().exists());
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
}

TEST_F (Helper, RefusesWordsOutsideItsGrammar)
{
    const std::vector<BadWords> cases {
        { "no_verb",         {} },
        { "unknown_verb",    { "frobnicate", bundle } },
        { "no_names",        { "remove" } },
        { "parent",          { "remove", "../vst3.vst3" } },
        { "slash",           { "remove", "a/b.vst3" } },
        { "dot_dot",         { "remove", ".." } },
        { "hidden",          { "remove", ".hidden.vst3" } },
        { "other_suffix",    { "remove", "Velvet Drift.component" } },
        { "suffix_alone",    { "remove", ".vst3" } },
        { "control",         { "remove", "bad\x01name.vst3" } },
        { "broken_utf8",     { "remove", "bad\xc3name.vst3" } },
        { "too_long",        { "remove", std::string (300, 'a') + ".vst3" } },
        { "twice",           { "remove", bundle, bundle } },
        { "app_with_path",   { "replace-app", "/tmp/evil.app" } },
    };

    ASSERT_TRUE (place (test::bundleEntries (bundle, "v1")).succeeded());

    for (const auto& c : cases)
    {
        juce::StringArray words;
        for (const auto& w : c.words)
            words.add (juce::String::fromUTF8 (w.data(), (int) w.size()));

        const auto r = run (words, juce::File ("/dev/null"));
        EXPECT_TRUE (r.exited && r.exitCode == 1) << c.label;
        EXPECT_TRUE (r.output.startsWith ("The helper ")) << c.label << ": " << r.output;
        EXPECT_TRUE (placed().exists()) << c.label;
    }
}

TEST_F (Helper, RunsOnlyAsRootAndStartedByPkexecOrRoot)
{
    const auto asNobody = platform::runProcess ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                  ZAV_HELPER_PATH, "remove", juce::String (bundle) }, { true, 60000 });
    EXPECT_EQ (asNobody.output, "The helper must run as root; start it through pkexec.\n");
    EXPECT_EQ (asNobody.exitCode, 1);

    const auto forged = run ({ "remove", juce::String (bundle) }, juce::File ("/dev/null"), "export PKEXEC_UID='0; x';");
    EXPECT_EQ (forged.output, "The helper must be started through pkexec.\n");
}

TEST_F (Helper, PlacesNothingInAFolderOthersMayChange)
{
    ASSERT_TRUE (folder.createDirectory());

    // As Debian's /usr/local can be: root:staff, group-writable.
    for (const auto& [changed, mode] : { std::pair { folder, 02775 }, std::pair { systemLib, 02775 }, std::pair { folder, 0757 } })
    {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        ::chmod (systemLib.getFullPathName().toRawUTF8(), 0755);
        ::chmod (changed.getFullPathName().toRawUTF8(), (mode_t) mode);

        const auto shownAs = changed == folder ? "/usr/local/lib/vst3" : "/usr/local/lib";
        const auto r = place (test::bundleEntries (bundle, "v1"));
        EXPECT_EQ (r.output, "The folder " + juce::String (shownAs) + " may be changed by users other than root, so nothing was changed in it.\n");
        EXPECT_FALSE (placed().exists());
    }

    // A folder owned by someone else, and a link in place of the folder.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    ::chmod (systemLib.getFullPathName().toRawUTF8(), 0755);
    ::chown (folder.getFullPathName().toRawUTF8(), 65534, 65534);
    EXPECT_TRUE (place (test::bundleEntries (bundle, "v1")).output.contains ("may be changed by users other than root"));

    folder.deleteRecursively();
    const auto elsewhere = root / "elsewhere";
    elsewhere.createDirectory();
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder, true));
    EXPECT_EQ (place (test::bundleEntries (bundle, "v1")).output,
               "The folder /usr/local/lib/vst3 is a link or no folder, so nothing was changed in it.\n");
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (Helper, RefusesABundleWhoseLinksLeaveItAndPlacesNothing)
{
    ASSERT_TRUE (place (test::bundleEntries (bundle, "v1")).succeeded());

    // Each link stays inside by its own text, but one leads through another out of the bundle.
    auto entries = test::bundleEntries (bundle, "v2");
    entries.push_back ({ bundle + "/Contents/up", K::link, 0777, ".." });
    entries.push_back ({ bundle + "/Contents/x86_64-linux/out", K::link, 0777, "../up/.." });

    const auto r = place (entries);
    EXPECT_EQ (r.output, "The plug-in sent for placing was refused: a link in " + juce::String (bundle) + " leads out of it.\n");
    EXPECT_EQ (placed().getChildFile ("Contents/marker.txt").loadFileAsString(), "v1");
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
}

TEST_F (Helper, AKilledPlacementLeavesTheOldOrTheNewBundleNeverNothing)
{
    // Large enough that a kill lands anywhere from the copy to the deletion of the old bundle.
    const auto bigBundle = [] (const std::string& marker)
    {
        auto entries = test::bundleEntries (bundle, marker);
        entries.push_back ({ bundle + "/Contents/Resources", K::folder, 0755, {} });
        for (int i = 0; i < 400; ++i)
            entries.push_back ({ bundle + "/Contents/Resources/" + std::to_string (i), K::file, 0644, std::string (16384, 'r') });
        return entries;
    };

    ASSERT_TRUE (place (bigBundle ("old")).succeeded());
    const auto stream = test::makeTar (root / "new.tar", bigBundle ("new"));
    std::mt19937 random (7);
    int sawOld = 0, sawNew = 0;

    for (int attempt = 0; attempt < 12; ++attempt)
    {
        SCOPED_TRACE (attempt);
        juce::ChildProcess helper;
        ASSERT_TRUE (helper.start (command ({ "place", juce::String (bundle) }, stream), 0));

        std::this_thread::sleep_for (std::chrono::milliseconds (random() % 120));
        helper.kill();
        helper.waitForProcessToFinish (10000);

        const auto marker = placed().getChildFile ("Contents/marker.txt").loadFileAsString();
        ASSERT_TRUE (marker == "old" || marker == "new") << "nothing whole at the bundle's path";
        EXPECT_EQ (placed().getChildFile ("Contents/Resources").getNumberOfChildFiles (juce::File::findFiles), 400);
        (marker == "old" ? sawOld : sawNew)++;

        // The next run mends what the killed one left.
        ASSERT_TRUE (place (bigBundle ("old")).succeeded());
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
    }

    EXPECT_GT (sawOld, 0) << "no kill landed before the swap";
}

TEST_F (Helper, ReplacesOnlyItsOwnApplicationAndKeepsItsFileList)
{
    // The helper beside an application, as the package installs both.
    const auto installed = root / "lib-zuviver";
    const auto app = installed.getChildFile ("REZ EVIRA Zuviver.app");
    const auto helper = installed.getChildFile ("zuviver-helper");
    ASSERT_TRUE (app.createDirectory());
    ASSERT_TRUE (juce::File (ZAV_HELPER_PATH).copyFileTo (helper));
    ::chmod (helper.getFullPathName().toRawUTF8(), 0755);
    ASSERT_TRUE (juce::File (ZAV_STAND_IN_PATH).copyFileTo (app.getChildFile ("zuviver")));
    ::chmod ((app.getChildFile ("zuviver")).getFullPathName().toRawUTF8(), 0755);
    test::writeFile (app.getChildFile ("icon.png"), "old icon");

    juce::MemoryBlock program;
    ASSERT_TRUE (juce::File (ZAV_STAND_IN_PATH).loadFileAsData (program));
    const std::string programBytes (static_cast<const char*> (program.getData()), program.getSize());
    const std::string name = "REZ EVIRA Zuviver.app";

    const auto replace = [&] (const std::vector<test::TarEntry>& entries)
    {
        const auto r = platform::runProcess ({ "/bin/sh", "-c", "exec \"$0\" replace-app < \"$1\"", helper.getFullPathName(),
                                               test::makeTar (root / "app.tar", entries).getFullPathName() }, { true, 60000 });
        return r.output;
    };

    EXPECT_EQ (replace ({ { name, K::folder, 0755, {} }, { name + "/zuviver", K::file, 0755, programBytes },
                          { name + "/icon.png", K::file, 0644, "new" }, { name + "/extra.txt", K::file, 0644, "new" } }),
               "This update adds or removes files of the installed application, so it was not applied; install its new package instead.\n");

    EXPECT_EQ (replace ({ { name, K::folder, 0755, {} }, { name + "/zuviver", K::file, 0755, "#!/bin/sh\n" },
                          { name + "/icon.png", K::file, 0644, "new" } }),
               "The update was refused: its app has no program for this computer at zuviver.\n");
    EXPECT_EQ ((app.getChildFile ("icon.png")).loadFileAsString(), "old icon");

    EXPECT_EQ (replace ({ { name, K::folder, 0755, {} }, { name + "/zuviver", K::file, 0755, programBytes },
                          { name + "/icon.png", K::file, 0644, "new icon" } }), "");
    EXPECT_EQ ((app.getChildFile ("icon.png")).loadFileAsString(), "new icon");
    EXPECT_TRUE (installed.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());
}
