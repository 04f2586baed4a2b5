#include "platform/Subprocess.h"
#include "platform/linux/BundleStream.h"
#include "support/Namespace.h"
#include "support/TarMaker.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/socket.h>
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

    // What puts the helper under strace with `options`. LeakSanitizer cannot
    // stop a process that strace already traces, so a sanitized helper looks
    // for no leaks there.
    static juce::String underStrace (const juce::String& options)
    {
        return "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; set -- strace " + options + " \"$@\";";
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

    // strace kills the helper as the named call of its run begins, before
    // the call does anything: the nth fsync of the staged tree, the swap
    // itself, and the removals of the old bundle that follow the swap.
    struct Kill { const char* when; const char* call; int nth; const char* left; };
    const Kill kills[] = {
        { "while the new tree goes to the disk", "fsync",     200, "old" },
        { "at the swap",                         "renameat2", 1,   "old" },
        { "just after the swap",                 "unlinkat",  1,   "new" },
        { "while the old bundle goes",           "unlinkat",  200, "new" },
    };

    for (const auto& kill : kills)
    {
        SCOPED_TRACE (kill.when);
        const auto r = run ({ "place", juce::String (bundle) }, stream,
                            underStrace (juce::String ("-qq -o /dev/null -e trace=") + kill.call + " -e inject=" + kill.call
                                         + ":signal=SIGKILL:when=" + juce::String (kill.nth)));
        EXPECT_TRUE (r.signal == SIGKILL && ! r.timedOut) << "the helper was not killed there: " << r.output;

        const auto marker = placed().getChildFile ("Contents/marker.txt").loadFileAsString();
        EXPECT_EQ (marker, juce::String (kill.left)) << "nothing whole at the bundle's path";
        EXPECT_EQ (placed().getChildFile ("Contents/Resources").getNumberOfChildFiles (juce::File::findFiles), 400);

        // The next run mends what the killed one left.
        ASSERT_TRUE (place (bigBundle ("old")).succeeded());
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
    }
}

TEST_F (Helper, EveryStagedFolderAndFileReachesTheDiskBeforeTheSwap)
{
    ASSERT_TRUE (place (test::bundleEntries (bundle, "old")).succeeded());

    const auto entries = test::bundleEntries (bundle, "new");
    const auto trace = root / "calls.txt";
    const auto r = run ({ "place", juce::String (bundle) }, test::makeTar (root / "stream.tar", entries),
                        underStrace ("-qq -y -o '" + trace.getFullPathName()
                                     + "' -e trace=fsync,renameat2,openat,pwrite64,write,ftruncate,fchown,fchmod,mkdirat,fchownat,fchmodat,symlinkat"));
    ASSERT_TRUE (r.succeeded()) << r.output;

    // strace names each descriptor's path. Only the syncs after the last
    // change to the staged tree (in the helper's staging folder) count.
    const juce::StringArray changes { "openat(", "pwrite64(", "write(", "ftruncate(", "fchown(", "fchmod(", "mkdirat(", "fchownat(", "fchmodat(", "symlinkat(" };
    juce::StringArray synced;
    int swaps = 0;
    bool exchanged = false, folderSynced = false;

    for (const auto& line : juce::StringArray::fromLines (trace.loadFileAsString()))
    {
        const auto call = line.upToFirstOccurrenceOf ("(", true, false);

        if (call == "renameat2(" && line.endsWith ("= 0"))
        {
            ++swaps;
            exchanged = line.contains ("RENAME_EXCHANGE");
        }
        else if (swaps == 0 && changes.contains (call) && line.contains ("/.zav-helper-") && (call != "openat(" || line.contains ("O_CREAT")))
            synced.clear();
        else if (swaps == 0 && call == "fsync(" && line.contains ("/.zav-helper-") && line.endsWith ("= 0"))
            synced.add (line.fromFirstOccurrenceOf ("/" + juce::String (bundle), true, false).upToLastOccurrenceOf (">)", false, false));
        else if (swaps > 0 && call == "fsync(" && line.contains ("</usr/local/lib/vst3>)") && line.endsWith ("= 0"))
            folderSynced = true;
    }

    // The old bundle and the new one change places in one step, and then the folder reaches the disk.
    EXPECT_TRUE (swaps == 1 && exchanged && folderSynced) << trace.loadFileAsString();

    for (const auto& entry : entries)
    {
        if (entry.kind != K::link)
        {
            EXPECT_TRUE (synced.contains ("/" + juce::String (entry.path))) << entry.path << " was not synced, once whole, before the swap: "
                                                                            << synced.joinIntoString (", ");
        }
    }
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

TEST_F (Helper, PlacesNamesBeyondAsciiAsTheApplicationStreamsThem)
{
    // Streamed by the application's own writer, in its own locale ("C", as JUCE leaves it).
    const auto name = juce::String::fromUTF8 ("Caf\xc3\xa9 Drift.vst3");
    const auto preset = juce::String::fromUTF8 ("Contents/Resources/\xc3\x9c" "ber preset.vstpreset");
    const auto source = (root / "unpacked").getChildFile (name);
    test::writeFile (source.getChildFile (preset), "preset");
    test::writeFile (source.getChildFile ("Contents/x86_64-linux/plugin.so"), "binary", 0755);

    int ends[2];
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const auto stream = root / "app-stream.tar";
    std::thread reader ([&]
    {
        juce::FileOutputStream out (stream);
        char block[4096];
        for (ssize_t n; (n = ::read (ends[1], block, sizeof (block))) > 0;)
            out.write (block, (size_t) n);
    });

    EXPECT_TRUE (platform::writeBundleStream (ends[0], { { source, name } }));
    ::shutdown (ends[0], SHUT_WR);
    reader.join();
    ::close (ends[0]);
    ::close (ends[1]);

    const auto r = run ({ "place", name }, stream);
    ASSERT_TRUE (r.succeeded()) << r.output;
    EXPECT_EQ (folder.getChildFile (name).getChildFile (preset).loadFileAsString(), "preset");
}

TEST_F (Helper, ItsSentenceIsOneLineWhateverTheStreamNames)
{
    auto entries = test::bundleEntries (bundle, "v1");
    entries.push_back ({ bundle + "/x\nThe plug-in was placed.", K::fifo, 0644, {} });

    const auto r = place (entries);
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (juce::StringArray::fromLines (r.output.trim()).size(), 1) << r.output;
    EXPECT_TRUE (r.output.startsWith ("The plug-in sent for placing was refused: it holds a device, pipe or socket")) << r.output;
}

TEST_F (Helper, AnotherUserHoldingTheFolderOpenDoesNotHoldItUp)
{
    ASSERT_TRUE (folder.createDirectory());

    // Anybody may open the plug-in folder and lock it; the helper's lock is elsewhere.
    const auto marks = root / "marks";
    ASSERT_TRUE (marks.createDirectory());
    ::chmod (marks.getFullPathName().toRawUTF8(), 0777);
    const auto held = marks.getChildFile ("held");

    // The holder names its process once it holds the lock, and holds it until the test ends it.
    const auto r = run ({ "place", juce::String (bundle) }, test::makeTar (root / "stream.tar", test::bundleEntries (bundle, "v1")),
                        "setpriv --reuid=65534 --regid=65534 --clear-groups flock /usr/local/lib/vst3 sh -c 'echo $$ > \"$1.new\" && mv \"$1.new\" \"$1\" && exec sleep 600' sh '"
                            + held.getFullPathName() + "' > /dev/null 2>&1 & until [ -e '" + held.getFullPathName() + "' ]; do sleep 0.05; done;");
    const auto holder = held.loadFileAsString().trim().getIntValue();
    ASSERT_GT (holder, 1);
    EXPECT_EQ (::kill (holder, SIGKILL), 0);

    EXPECT_TRUE (r.succeeded()) << r.output;
    EXPECT_TRUE (placed().exists());
}
