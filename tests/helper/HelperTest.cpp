/*
 * Runs the built helper program from start to finish and judges it by its exit code, its sentence
 * and the files it leaves. The Helper fixture crafts an archive, signs it, and starts the helper
 * in a mount namespace where the fixture's systemLib folder appears as /usr/local/lib. What the
 * helper writes there can then be read in systemLib from outside. The helper keeps its record of
 * placed versions and keys in that folder too, so placements within a test build on one another,
 * while each test starts with an empty folder.
 */
#include "install/ArchiveSignature.h"
#include "install/Sha256.h"
#include "platform/Subprocess.h"
#include "support/CraftedZip.h"
#include "support/ZipMaker.h"
#include "support/Namespace.h"
#include "support/TempFolder.h"
#include "support/UpdateKey.h"
#include "update/UpdateSignature.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The helper program itself, as pkexec starts it: as root, in a private mount
// namespace with a temporary folder over /usr/local/lib, so the machine's own
// plug-in folder is never touched.
namespace
{
using K = test::CraftedEntry::Kind;
const std::string bundle = "Velvet Drift.vst3";
const juce::String productId = "velvet-drift";

// `folder` is what the helper knows as /usr/local/lib/vst3. Its messages use that path, while the
// checks here use the temporary one.
struct Helper : ::testing::Test
{
    test::TempFolder root { "zav-helper" };
    juce::File systemLib = root / "usr-local-lib";
    juce::File folder = systemLib.getChildFile ("vst3");

    void SetUp() override
    {
        if (! test::canUseMountNamespace())
            GTEST_SKIP() << "needs root and a private mount namespace, so that /usr/local/lib can be a temporary folder";

        // The mode is set outright afterwards because the umask could leave the folder
        // group-writable, and the helper refuses such a folder. vst3 is not made here: the first
        // placement creates it.
        ASSERT_TRUE (systemLib.createDirectory());
        ::chmod (systemLib.getFullPathName().toRawUTF8(), 0755);
    }

    // The helper (the tests' build, or `helper`) with `words`, the file `input` as its standard input.
    juce::StringArray command (const juce::StringArray& words, const juce::File& input, const juce::String& before = {},
                               const juce::File& helper = juce::File (ZAV_HELPER_PATH)) const
    {
        // In the script "$0" is systemLib and "$@" is the helper with its words, so these pass
        // through the shell unparsed. The input's path and `before` are pasted into the text, so
        // they must be valid shell. `before` runs after the mount and thus sees the temporary
        // folder at /usr/local/lib; it has to end in a separator, because exec follows it.
        auto args = test::inMountNamespace ("mount --bind \"$0\" /usr/local/lib && " + before + " exec \"$@\" < '"
                                                + input.getFullPathName() + "'",
                                            systemLib.getFullPathName());
        args.add (helper.getFullPathName());
        args.addArray (words);
        return args;
    }

    // What puts the helper under strace with `options`. LeakSanitizer cannot
    // stop a process that strace already traces, so a sanitized helper looks
    // for no leaks there.
    static juce::String underStrace (const juce::String& options)
    {
        // `set --` puts strace in front of the words, so the exec that follows starts strace,
        // which starts the helper. The ${...:+...} part keeps options already set and adds the
        // colon just when there are some.
        return "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; set -- strace " + options + " \"$@\";";
    }

    platform::ProcessResult run (const juce::StringArray& words, const juce::File& input, const juce::String& before = {}) const
    {
        return platform::runProcess (command (words, input, before), { true, 60000 });
    }

    // An archive of the entries, signed by the maker's (the tests') key as `version` of the product.
    juce::File archiveOf (const std::vector<test::CraftedEntry>& entries, const juce::String& name = "archive.zip") const
    {
        return test::makeCraftedZip (root / name, entries);
    }

    // The signature covers product, version, platform word and the archive's digest. Giving a
    // version or product here that differs from the words sent to the helper makes a signature
    // that does not hold.
    static juce::String signatureOf (const juce::File& zip, const juce::String& version, const juce::String& product = productId,
                                     const juce::String& signer = test::signingKey().loadFileAsString())
    {
        return ArchiveSignature::sign (signer, product, version, "linux", sha256OfFile (zip));
    }

    static juce::String sizeOf (const juce::File& zip) { return juce::String (zip.getSize()); }

    // The same file is measured, signed and sent as standard input. "place-older" takes the same
    // words as "place", so the verb is all that changes.
    platform::ProcessResult placeArchive (const juce::File& zip, const juce::String& version, const juce::String& verb = "place",
                                          const juce::String& before = {})
    {
        return run ({ verb, productId, version, sizeOf (zip), signatureOf (zip, version), test::keysWord() }, zip, before);
    }

    // The version matters when a test places twice: the same one again is taken, but one lower
    // than the last recorded is refused.
    platform::ProcessResult place (const std::vector<test::CraftedEntry>& entries, const juce::String& version = "1.0.0")
    {
        return placeArchive (archiveOf (entries), version);
    }

    // This verb has no words for a version, signature or keys: the product and the size are all it
    // is given.
    platform::ProcessResult placeUnsigned (const std::vector<test::CraftedEntry>& entries)
    {
        const auto zip = archiveOf (entries);
        return run ({ "place-unsigned", productId, sizeOf (zip) }, zip);
    }

    juce::File placed() const { return folder.getChildFile (bundle); }

    // Names starting with a dot directly in the plug-in folder, such as a staging folder that was
    // not cleared away. Empty is the expected state after a finished run, successful or refused.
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
    // Entry 4 of test::bundleEntries is Contents/marker.txt, as the check for its absence below
    // relies on. Reordering that list breaks this line.
    second.erase (second.begin() + 4);
    r = place (second, "1.1.0");
    ASSERT_TRUE (r.succeeded()) << r.output;
    EXPECT_EQ (test::binaryText (placed().getChildFile ("Contents/x86_64-linux/plugin.so")), "binary v2");
    EXPECT_FALSE (placed().getChildFile ("Contents/marker.txt").exists());

    struct stat info {};
    // lstat, so that a link in the bundle's place would show its own mode and not that of a folder
    // behind it.
    ASSERT_EQ (::lstat (placed().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_uid, 0u);
    EXPECT_EQ (info.st_mode & 07777, 0755u);
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");

    r = run ({ "remove", productId }, juce::File ("/dev/null"));
    ASSERT_TRUE (r.succeeded()) << r.output;
    EXPECT_FALSE (placed().exists());
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
}

TEST_F (Helper, RefusesWordsOutsideItsGrammar)
{
    // Products are named by id, so even the bundle's real folder name is refused. The sizes cover
    // a negative number and one of 20 digits, which no 64-bit integer holds.
    const std::vector<BadWords> cases {
        { "no_verb",         {} },
        { "unknown_verb",    { "frobnicate", bundle } },
        { "no_product",      { "remove" } },
        { "two_products",    { "remove", "velvet-drift", "tidal-eq" } },
        { "bundle_name",     { "remove", bundle } },
        { "unknown_product", { "remove", "../vst3" } },
        { "control",         { "remove", "bad\x01name" } },
        { "place_no_size",   { "place", "velvet-drift", "1.0.0" } },
        { "place_bad_size",  { "place", "velvet-drift", "1.0.0", "-1", "sig" } },
        { "place_huge_size", { "place", "velvet-drift", "1.0.0", "99999999999999999999", "sig" } },
        { "place_unknown",   { "place", "evil", "1.0.0", "10", "sig" } },
        { "unsigned_extra",  { "place-unsigned", "velvet-drift", "10", "sig" } },
        { "app_with_path",   { "replace-app", "/tmp/evil.app" } },
        { "app_no_size",     { "replace-app-unsigned" } },
    };

    // Something has to be in place first, so that a "remove" obeyed by mistake would show in the
    // loop.
    ASSERT_TRUE (place (test::bundleEntries (bundle, "v1")).succeeded());

    for (const auto& c : cases)
    {
        juce::StringArray words;
        for (const auto& w : c.words)
            words.add (juce::String::fromUTF8 (w.data(), (int) w.size()));

        const auto r = run (words, juce::File ("/dev/null"));
        EXPECT_TRUE (r.exited && r.exitCode == 1) << c.label;
        // Words the helper can't take are answered with "The helper ...", whereas a refused
        // archive gets "The plug-in sent for placing was refused: ...". The beginning therefore
        // tells at which stage it stopped.
        EXPECT_TRUE (r.output.startsWith ("The helper ")) << c.label << ": " << r.output;
        EXPECT_TRUE (placed().exists()) << c.label;
    }
}

TEST_F (Helper, RunsOnlyAsRootAndStartedByPkexecOrRoot)
{
    // Started without the mount namespace, since the helper is expected to stop at the check of
    // its user and not reach any folder.
    const auto asNobody = platform::runProcess ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                  ZAV_HELPER_PATH, "remove", productId }, { true, 60000 });
    EXPECT_EQ (asNobody.output, "The helper must run as root; start it through pkexec.\n");
    EXPECT_EQ (asNobody.exitCode, 1);

    // pkexec sets PKEXEC_UID to the caller's numeric user id, so text that is not a plain number
    // can't come from it.
    const auto forged = run ({ "remove", productId }, juce::File ("/dev/null"), "export PKEXEC_UID='0; x';");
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

        // Both folders are put back to 0755 at the start of each round, so one folder alone is at
        // fault: vst3 writable by its group, then its parent the same way, then vst3 writable by
        // everyone else. The message must name the folder at fault, by the path the helper sees.
        const auto shownAs = changed == folder ? "/usr/local/lib/vst3" : "/usr/local/lib";
        const auto r = place (test::bundleEntries (bundle, "v1"));
        EXPECT_EQ (r.output, "The folder " + juce::String (shownAs) + " may be changed by users other than root, so nothing was changed in it.\n");
        EXPECT_FALSE (placed().exists());
    }

    // A folder owned by someone else, and a link in place of the folder.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    ::chmod (systemLib.getFullPathName().toRawUTF8(), 0755);
    ::chown (folder.getFullPathName().toRawUTF8(), 65534, 65534);
    // The mode is 0755 again, but the owner is user 65534. An owner may always change the folder,
    // so the mode alone does not settle it.
    EXPECT_TRUE (place (test::bundleEntries (bundle, "v1")).output.contains ("may be changed by users other than root"));

    folder.deleteRecursively();
    const auto elsewhere = root / "elsewhere";
    elsewhere.createDirectory();
    ASSERT_TRUE (elsewhere.createSymbolicLink (folder, true));
    EXPECT_EQ (place (test::bundleEntries (bundle, "v1")).output,
               "The folder /usr/local/lib/vst3 is a link or no folder, so nothing was changed in it.\n");
    // Still empty, so the link was not followed.
    EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (Helper, RefusesABundleWhoseLinksLeaveItAndPlacesNothing)
{
    ASSERT_TRUE (place (test::bundleEntries (bundle, "v1")).succeeded());

    // Each link stays inside by its own text, but one leads through another out of the bundle.
    auto entries = test::bundleEntries (bundle, "v2");
    entries.push_back ({ bundle + "/Contents/up", K::link, 0777, ".." });
    // By its text, "../up/.." goes from x86_64-linux to Contents, into up and back to Contents.
    // But up is itself a link to "..", the bundle's top folder, so the final ".." lands in the
    // folder that holds the bundle. Checking each link's text by itself would let this pass.
    entries.push_back ({ bundle + "/Contents/x86_64-linux/out", K::link, 0777, "../up/.." });

    const auto r = place (entries);
    EXPECT_EQ (r.output, "The plug-in sent for placing was refused: a link in " + juce::String (bundle) + " leads out of it.\n");
    // A refusal leaves the bundle placed before as it was.
    EXPECT_EQ (placed().getChildFile ("Contents/marker.txt").loadFileAsString(), "v1");
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
}

TEST_F (Helper, AKilledPlacementLeavesTheOldOrTheNewBundleNeverNothing)
{
    // 400 files make enough fsync and unlinkat calls for the 200th to fall in the middle of the
    // work. The marker tells afterwards which of the two bundles is in place, and the file count
    // whether it is whole.
    const auto bigBundle = [] (const std::string& marker)
    {
        auto entries = test::bundleEntries (bundle, marker);
        entries.push_back ({ bundle + "/Contents/Resources", K::folder, 0755, {} });
        for (int i = 0; i < 400; ++i)
            entries.push_back ({ bundle + "/Contents/Resources/" + std::to_string (i), K::file, 0644, std::string (16384, 'r') });
        return entries;
    };

    ASSERT_TRUE (place (bigBundle ("old")).succeeded());
    const auto stream = archiveOf (bigBundle ("new"), "new.zip");

    // strace kills the helper as the named call of its run begins, before
    // the call does anything: the nth fsync of the staged tree, the swap
    // itself, and the removals of the old bundle that follow the swap (the
    // first two removals come before it: the archive's name, given up as
    // soon as it is open, and a left-over new record's).
    struct Kill { const char* when; const char* call; int nth; const char* left; };
    // `left` is the bundle that must be found whole: the old one until the swap has happened, the
    // new one after it. A kill at renameat2 comes before the call takes effect, so there it is
    // still the old one.
    const Kill kills[] = {
        { "while the new tree goes to the disk", "fsync",     200, "old" },
        { "at the swap",                         "renameat2", 1,   "old" },
        { "just after the swap",                 "unlinkat",  3,   "new" },
        { "while the old bundle goes",           "unlinkat",  200, "new" },
    };

    for (const auto& kill : kills)
    {
        SCOPED_TRACE (kill.when);
        // The first row becomes "-e trace=fsync -e inject=fsync:signal=SIGKILL:when=200". The
        // trace goes to /dev/null so that it doesn't mix with the helper's output. The version
        // equals the one already placed, which the helper accepts.
        const auto r = placeArchive (stream, "1.0.0", "place",
                                     underStrace (juce::String ("-qq -o /dev/null -e trace=") + kill.call + " -e inject=" + kill.call
                                                  + ":signal=SIGKILL:when=" + juce::String (kill.nth)));
        // If the helper makes fewer such calls than `nth`, it finishes normally and this check
        // fails, so a kill that never happened is not taken for a pass.
        EXPECT_TRUE (r.signal == SIGKILL && ! r.timedOut) << "the helper was not killed there: " << r.output;

        const auto marker = placed().getChildFile ("Contents/marker.txt").loadFileAsString();
        EXPECT_EQ (marker, juce::String (kill.left)) << "nothing whole at the bundle's path";
        EXPECT_EQ (placed().getChildFile ("Contents/Resources").getNumberOfChildFiles (juce::File::findFiles), 400);

        // The next run mends what the killed one left.
        ASSERT_TRUE (place (bigBundle ("old")).succeeded());
        // The placement above has a second use: it restores the old bundle, so the next kill
        // starts from the same state.
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
    }
}

TEST_F (Helper, EveryStagedFolderAndFileReachesTheDiskBeforeTheSwap)
{
    ASSERT_TRUE (place (test::bundleEntries (bundle, "old")).succeeded());

    const auto entries = test::bundleEntries (bundle, "new");
    const auto trace = root / "calls.txt";
    // Writes the trace to a file of its own, in the order of the calls, which is what the loop
    // below judges by. The list names the calls that can change the staged tree along with the two
    // that are checked.
    const auto r = placeArchive (archiveOf (entries), "1.0.0", "place",
                        underStrace ("-qq -y -o '" + trace.getFullPathName()
                                     + "' -e trace=fsync,renameat2,openat,pwrite64,write,ftruncate,fchown,fchmod,mkdirat,fchownat,fchmodat,symlinkat"));
    ASSERT_TRUE (r.succeeded()) << r.output;

    // strace names each descriptor's path. Only the syncs after the last
    // change to the staged tree (in the helper's staging folder) count.
    const juce::StringArray changes { "openat(", "pwrite64(", "write(", "ftruncate(", "fchown(", "fchmod(", "mkdirat(", "fchownat(", "fchmodat(", "symlinkat(" };
    juce::StringArray synced;
    int swaps = 0;
    // folderSynced is set by a sync that comes after the swap, since an earlier one can't carry
    // the new directory entry to the disk.
    bool exchanged = false, folderSynced = false;

    // Goes through the calls in order. Before the swap, a change below the staging folder empties
    // `synced` and a successful fsync there adds its path, so in the end it holds what was synced
    // since the last change. An openat counts as a change just when it may create a file. From
    // "fsync(5</.../Velvet Drift.vst3/Contents>) = 0" the path kept is "/Velvet
    // Drift.vst3/Contents".
    for (const auto& line : juce::StringArray::fromLines (trace.loadFileAsString()))
    {
        // Includes the bracket, so "write(" can't be mistaken for the beginning of another call's
        // name.
        const auto call = line.upToFirstOccurrenceOf ("(", true, false);

        // Failed calls don't count. More than one successful rename, or one without
        // RENAME_EXCHANGE, fails the check after the loop.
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
        // A link has no contents of its own to sync; it is an entry of its folder, which is in the
        // list.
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
    // "replace-app" takes no path, so the application to replace is the one beside the helper.
    // That is why the helper is copied here and not run from where it was built.
    const auto helper = installed.getChildFile ("zuviver-helper");
    ASSERT_TRUE (app.createDirectory());
    ASSERT_TRUE (juce::File (ZAV_HELPER_PATH).copyFileTo (helper));
    ::chmod (helper.getFullPathName().toRawUTF8(), 0755);
    // The application needs a real program for this computer, because the helper refuses an update
    // whose zuviver is something else.
    ASSERT_TRUE (juce::File (ZAV_STAND_IN_PATH).copyFileTo (app.getChildFile ("zuviver")));
    ::chmod ((app.getChildFile ("zuviver")).getFullPathName().toRawUTF8(), 0755);
    test::writeFile (app.getChildFile ("icon.png"), "old icon");

    juce::MemoryBlock program;
    ASSERT_TRUE (juce::File (ZAV_STAND_IN_PATH).loadFileAsData (program));
    // Built with an explicit length, as a program's bytes contain zeros that would end a C string
    // early.
    const std::string programBytes (static_cast<const char*> (program.getData()), program.getSize());
    const std::string name = "REZ EVIRA Zuviver.app";

    // Unsigned without a version; else signed as `version`, or as `signedAs` when that is given.
    const auto replace = [&] (const std::vector<test::CraftedEntry>& entries, const juce::String& version = {}, juce::String signedAs = {})
    {
        // Gives back the helper's output alone, so an empty string means that the update was
        // applied. With a version of "2.0.0" and signedAs of "2.0.1", the helper is asked for
        // 2.0.0 but holds a signature for 2.0.1.
        const auto image = test::makeCraftedZip (root / "app.zip", entries);
        const auto size = juce::String (image.getSize());
        signedAs = signedAs.isEmpty() ? version : signedAs;
        const auto words = version.isEmpty()
            ? juce::StringArray { "replace-app-unsigned", size }
            : juce::StringArray { "replace-app", version, size, UpdateSignature::sign (test::signingKey().loadFileAsString(), "linux", signedAs, sha256OfFile (image)),
                                  test::keysWord() };
        return platform::runProcess (command (words, image, {}, helper), { true, 60000 }).output;
    };

    const auto appEntries = [&] (const std::string& icon)
    {
        // The folder's name in the archive differs from the installed one on purpose: the update
        // goes in under the installed name.
        return std::vector<test::CraftedEntry> { { "Any Name.app", K::folder, 0755, {} }, { "Any Name.app/zuviver", K::file, 0755, programBytes },
                                                 { "Any Name.app/icon.png", K::file, 0644, icon } };
    };

    // One file more than the installed application has, which is enough for a refusal. The two
    // files it does have may change their contents.
    auto extra = appEntries ("new");
    extra.push_back ({ "Any Name.app/extra.txt", K::file, 0644, "new" });
    EXPECT_EQ (replace (extra),
               "This update adds or removes files of the installed application, so it was not applied; install its new package instead.\n");

    // The file list fits here, so it is the shell script in place of the program that gets it
    // refused.
    EXPECT_EQ (replace ({ { name, K::folder, 0755, {} }, { name + "/zuviver", K::file, 0755, "#!/bin/sh\n" },
                          { name + "/icon.png", K::file, 0644, "new" } }),
               "The update was refused: its app has no program for this computer at zuviver.\n");

    EXPECT_EQ (replace (appEntries ("new"), "2.0.0", "2.0.1"), "The update was refused: it is not signed by REZ EVIRA as what was asked for.\n");
    EXPECT_EQ ((app.getChildFile ("icon.png")).loadFileAsString(), "old icon");

    EXPECT_EQ (replace (appEntries ("new icon"), "2.0.0"), "");
    EXPECT_EQ ((app.getChildFile ("icon.png")).loadFileAsString(), "new icon");
    // Neither a staging folder nor the old application is left beside the new one.
    EXPECT_TRUE (installed.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());

    // Not back to an older signed version on the same kind of answer.
    EXPECT_EQ (replace (appEntries ("older icon"), "1.9.0"),
               "REZ EVIRA Zuviver 1.9.0 is older than the 2.0.0 placed for everyone, so it is placed only when the administrator is asked again.\n");
    // The refused 1.9.0 is properly signed, so its age is what keeps the icon unchanged.
    EXPECT_EQ ((app.getChildFile ("icon.png")).loadFileAsString(), "new icon");
}

TEST_F (Helper, PlacesNamesBeyondAsciiAsTheArchiveHoldsThem)
{
    // The literal is split on purpose: a hex escape takes in every hex digit that follows, so
    // "\x9cber" would swallow the "be". The two bytes are a capital U with umlaut in UTF-8.
    const auto preset = std::string ("Contents/Resources/\xc3\x9c" "ber preset.vstpreset");
    auto entries = test::bundleEntries (bundle, "v1");
    entries.push_back ({ bundle + "/" + preset, K::file, 0644, "preset" });

    const auto r = place (entries);
    ASSERT_TRUE (r.succeeded()) << r.output;
    EXPECT_EQ (placed().getChildFile (juce::String::fromUTF8 (preset.c_str())).loadFileAsString(), "preset");
}

TEST_F (Helper, ItsSentenceIsOneLineWhateverTheArchiveNames)
{
    // A fifo would be refused for its kind as well. That the same sentence is expected for both
    // kinds shows that the name is judged first.
    for (const auto kind : { K::fifo, K::file })
    {
        auto entries = test::bundleEntries (bundle, "v1");
        entries.push_back ({ bundle + "/x\nThe plug-in was placed.", kind, 0644, {} });

        const auto r = place (entries);
        EXPECT_EQ (r.exitCode, 1);
        // trim() takes off the line break that ends the sentence, so a count above 1 means that
        // the name's own line break got through.
        EXPECT_EQ (juce::StringArray::fromLines (r.output.trim()).size(), 1) << r.output;
        EXPECT_TRUE (r.output.startsWith ("The plug-in sent for placing was refused: it holds a name that leads out of its folder or is not plain text"))
            << r.output;
    }
}

TEST_F (Helper, AnotherUserHoldingTheFolderOpenDoesNotHoldItUp)
{
    ASSERT_TRUE (folder.createDirectory());

    // Anybody may open the plug-in folder and lock it; the helper's lock is elsewhere.
    const auto marks = root / "marks";
    // Opened to everyone, because the process that holds the lock runs as user 65534 and leaves
    // its file here.
    ASSERT_TRUE (marks.createDirectory());
    ::chmod (marks.getFullPathName().toRawUTF8(), 0777);
    // The holder writes its process id to a second name and moves that into place, so this file is
    // complete as soon as it exists. The shell waits for it before it starts the helper, which
    // makes sure that the lock is held by then. As exec turns the shell into sleep, the id remains
    // right for the kill below.
    const auto held = marks.getChildFile ("held");

    // The holder names its process once it holds the lock, and holds it until the test ends it.
    const auto r = placeArchive (archiveOf (test::bundleEntries (bundle, "v1")), "1.0.0", "place",
                        "setpriv --reuid=65534 --regid=65534 --clear-groups flock /usr/local/lib/vst3 sh -c 'echo $$ > \"$1.new\" && mv \"$1.new\" \"$1\" && exec sleep 600' sh '"
                            + held.getFullPathName() + "' > /dev/null 2>&1 & until [ -e '" + held.getFullPathName() + "' ]; do sleep 0.05; done;");
    const auto holder = held.loadFileAsString().trim().getIntValue();
    // Text without a number reads as 0, and kill() with 0 would signal the test's own process
    // group.
    ASSERT_GT (holder, 1);
    // That the signal finds its process also shows that the holder had not gone before the helper
    // finished.
    EXPECT_EQ (::kill (holder, SIGKILL), 0);

    EXPECT_TRUE (r.succeeded()) << r.output;
    EXPECT_TRUE (placed().exists());
}

// What the maker signed is all that is placed on an answer that may have been
// kept: not an altered archive, not one signed as something else, and not an
// older version than root placed.
TEST_F (Helper, OnAnswerThatMayBeKeptOnlyWhatTheMakerSignedGoesInAndNeverBack)
{
    // Puts 1.2.0 on record, the version the cases below are measured against.
    ASSERT_TRUE (place (test::bundleEntries (bundle, "v1.2"), "1.2.0").succeeded());

    const auto genuine = archiveOf (test::bundleEntries (bundle, "v1.3"), "genuine.zip");
    const auto altered = root / "altered.zip";
    ASSERT_TRUE (genuine.copyFileTo (altered));
    {
        // The block closes the stream before the file is used. The write lands 30 bytes before the
        // end, within the file, so the size stays as announced and the digest alone gives the
        // change away.
        juce::FileOutputStream out (altered);
        out.setPosition (altered.getSize() - 30);
        out.writeString ("X");
    }

    const test::KeyPair stranger;
    test::KeyDocumentMaker forged;
    // The stranger's key is both named and used for signing, so nothing in this document leads
    // back to the root.
    forged.signing = { stranger.publicKey };
    forged.signedWith = { stranger.pem };

    struct Refused { const char* label; juce::StringArray words; juce::File input; const char* said; };
    const auto size = sizeOf (genuine);
    const auto keys = test::keysWord();
    // Each case strays from a good request in one respect. The root key signs key documents, not
    // archives, so it is refused as a signer here. "older_than_placed" is signed correctly and
    // gets a sentence of its own, because the signature is not what holds it up.
    // "short_of_its_size" announces one byte more than it sends.
    const Refused cases[] = {
        { "altered",           { "place", productId, "1.3.0", size, signatureOf (genuine, "1.3.0"), keys }, altered,
          "The plug-in sent for placing was refused: it is not signed by REZ EVIRA as what was asked for." },
        { "other_version",     { "place", productId, "1.3.0", size, signatureOf (genuine, "1.3.1"), keys }, genuine,
          "The plug-in sent for placing was refused: it is not signed by REZ EVIRA as what was asked for." },
        { "other_product",     { "place", productId, "1.3.0", size, signatureOf (genuine, "1.3.0", "tidal-eq"), keys }, genuine,
          "The plug-in sent for placing was refused: it is not signed by REZ EVIRA as what was asked for." },
        { "no_signature",      { "place", productId, "1.3.0", size, "", keys }, genuine,
          "The plug-in sent for placing was refused: it is not signed by REZ EVIRA as what was asked for." },
        { "by_the_root_key_not_named_to_sign", { "place", productId, "1.3.0", size, signatureOf (genuine, "1.3.0", productId, test::updateKey().loadFileAsString()), keys }, genuine,
          "The plug-in sent for placing was refused: it is not signed by REZ EVIRA as what was asked for." },
        { "under_a_forged_key_document", { "place", productId, "1.3.0", size, signatureOf (genuine, "1.3.0", productId, stranger.pem), test::keysWord (forged.text()) }, genuine,
          "The plug-in sent for placing was refused: it is not signed by REZ EVIRA as what was asked for." },
        { "without_keys",      { "place", productId, "1.3.0", size, signatureOf (genuine, "1.3.0") }, genuine,
          "The helper was asked to place something without its version, size, signature and keys." },
        { "older_than_placed", { "place", productId, "1.1.0", size, signatureOf (genuine, "1.1.0"), keys }, genuine,
          "Velvet Drift 1.1.0 is older than the 1.2.0 placed for everyone, so it is placed only when the administrator is asked again." },
        { "short_of_its_size", { "place", productId, "1.3.0", juce::String (genuine.getSize() + 1), signatureOf (genuine, "1.3.0"), keys }, genuine,
          "The plug-in sent for placing was refused: it is cut off." },
    };

    for (const auto& c : cases)
    {
        const auto r = run (c.words, c.input);
        EXPECT_EQ (r.output, juce::String (c.said) + "\n") << c.label;
        // The binary placed at the start must come through every refusal unchanged.
        EXPECT_EQ (test::binaryText (placed().getChildFile ("Contents/x86_64-linux/plugin.so")), "binary v1.2") << c.label;
        EXPECT_TRUE (leftovers().isEmpty()) << c.label << ": " << leftovers().joinIntoString (", ");
    }

    // Placed without the maker's signature on a question asked every time:
    // the version root placed last still bounds what goes in without one.
    ASSERT_TRUE (placeUnsigned (test::bundleEntries (bundle, "own")).succeeded());
    EXPECT_EQ (test::binaryText (placed().getChildFile ("Contents/x86_64-linux/plugin.so")), "binary own");
    // 1.2.0 is still the mark, although the bundle now in place was unsigned and carried no
    // version.
    EXPECT_TRUE (placeArchive (archiveOf (test::bundleEntries (bundle, "v1.1")), "1.1.0").output.contains ("is older than the 1.2.0"));

    // A step back, asked for every time, is placed and recorded; then a newer signed one again.
    const auto older = placeArchive (archiveOf (test::bundleEntries (bundle, "v1.0")), "1.0.0", "place-older");
    ASSERT_TRUE (older.succeeded()) << older.output;
    EXPECT_EQ (test::binaryText (placed().getChildFile ("Contents/x86_64-linux/plugin.so")), "binary v1.0");
    // The same version was refused above against 1.2.0. It passes now because "place-older"
    // brought the record down to 1.0.0, and 1.1.0 is newer than that.
    EXPECT_TRUE (placeArchive (archiveOf (test::bundleEntries (bundle, "v1.1")), "1.1.0").succeeded());

    const auto newer = placeArchive (genuine, "1.3.0");
    ASSERT_TRUE (newer.succeeded()) << newer.output;
    EXPECT_EQ (test::binaryText (placed().getChildFile ("Contents/x86_64-linux/plugin.so")), "binary v1.3");

    // Root's record: nobody but root may enter it.
    const auto record = systemLib.getChildFile ("zuviver-helper-record");
    EXPECT_EQ (test::modeOf (record) & 0777, 0700);
    // A line of the record holds the product, the version and the archive's digest, with tabs
    // between them.
    EXPECT_TRUE (record.getChildFile ("placed").loadFileAsString().startsWith ("velvet-drift\t1.3.0\t" + sha256OfFile (genuine)));
}

// A leaked signing key is replaced by a key document the root signs: root
// keeps the newest it was shown, and from then on the old key signs nothing,
// even for a caller that still brings the old document.
TEST_F (Helper, ANewSigningKeyTakesOverAndTheOldOneSignsNothingMore)
{
    const test::KeyPair newSigning;
    test::KeyDocumentMaker replaced;
    // The higher serial lets this document take the place of the one the helper keeps from the
    // first placement.
    replaced.serial = 2;
    replaced.signing = { newSigning.publicKey };

    const auto placeSigned = [&] (const char* marker, const juce::String& version, const juce::String& signer, const juce::String& keys)
    {
        // The archive is named after its marker, so the placements in this test don't share a
        // file.
        const auto zip = archiveOf (test::bundleEntries (bundle, marker), juce::String (marker) + ".zip");
        return run ({ "place", productId, version, sizeOf (zip), signatureOf (zip, version, productId, signer), test::keysWord (keys) }, zip);
    };

    const auto oldKey = test::signingKey().loadFileAsString();
    ASSERT_TRUE (placeSigned ("v1.0", "1.0.0", oldKey, test::keyDocument()).succeeded());

    const auto byNewKey = placeSigned ("v1.1", "1.1.0", newSigning.pem, replaced.text());
    ASSERT_TRUE (byNewKey.succeeded()) << byNewKey.output;
    // Kept word for word, in the folder that is root's alone.
    EXPECT_EQ (systemLib.getChildFile ("zuviver-helper-record/keys").loadFileAsString(), replaced.text()) << "root keeps the newer document";

    // The old key fails with either document. The genuine old one names it but is behind the one
    // root keeps, and the new one does not name it. Both end in the same sentence.
    for (const auto& keys : { test::keyDocument(), replaced.text() })
    {
        const auto r = placeSigned ("v1.2", "1.2.0", oldKey, keys);
        EXPECT_EQ (r.output, "The plug-in sent for placing was refused: it is not signed by REZ EVIRA as what was asked for.\n");
        EXPECT_EQ (test::binaryText (placed().getChildFile ("Contents/x86_64-linux/plugin.so")), "binary v1.1");
    }
}

// The bundles come from the archive under the product's name alone, and must run here.
TEST_F (Helper, PlacesOnlyTheProductsOwnBundleAndOnlyOneThatRunsHere)
{
    auto entries = test::bundleEntries (bundle, "v1");
    // A complete second bundle in the same archive: it is passed over, and does not cause a
    // refusal.
    for (const auto& e : test::bundleEntries ("Other Maker.vst3", "theirs"))
        entries.push_back (e);

    ASSERT_TRUE (place (entries).succeeded());
    EXPECT_FALSE (folder.getChildFile ("Other Maker.vst3").exists());

    auto foreign = test::bundleEntries (bundle, "v2");
    // Entry 3 of test::bundleEntries is the plug-in's binary. With a script in its place the
    // bundle has nothing that this computer can load.
    foreign[3].content = "#!/bin/sh\n";
    EXPECT_EQ (place (foreign, "2.0.0").output, "The plug-in sent for placing was refused: " + juce::String (bundle) + " has no binary for this computer.\n");

    EXPECT_EQ (place ({ { "Other Maker.vst3/x", K::file, 0644, "x" } }, "2.0.0").output,
               "The plug-in sent for placing was refused: it does not hold " + juce::String (bundle) + ".\n");
    // v1 is still there after both refusals.
    EXPECT_EQ (test::binaryText (placed().getChildFile ("Contents/x86_64-linux/plugin.so")), "binary v1");
}

// Helpers that take in archives at the same time each reserve the room they
// were told of, so that together they never fill the file system, however
// slowly a caller sends.
TEST_F (Helper, ArchivesTakenInTogetherReserveTheirRoom)
{
    const auto first = root / "first.txt", second = root / "second.txt";
    const juce::String helper = ZAV_HELPER_PATH;
    // Each helper is told of 120000000 bytes. Together that is 240000000, more than the 200 MB
    // file system made below, while one alone fits. The signature need not hold, as the refusal
    // looked for comes before it is judged.
    const juce::String place = "'" + helper + "' place velvet-drift 1.0.0 120000000 c2ln " + test::keysWord();

    // The first caller sends ten bytes and then waits, its helper holding
    // the room it was told of (a little while is given for that to show);
    // the second asks for as much again.
    const auto fifo = (root / "feed").getFullPathName();
    // The bytes in use on the small file system, the sign by which the first helper's reservation
    // shows.
    const juce::String used = "$(df -B1 --output=used /usr/local/lib | tail -n 1)";
    // The first helper runs in the background, as opening the fifo for writing waits until it
    // reads. Descriptor 3 stays open so that it sees a slow sender and not the end of its input.
    // The loop waits up to 100 times 0.05 seconds, about 5 seconds, for usage to pass 100000000,
    // and then the second helper starts. Closing descriptor 3 lets the first one finish, without
    // which `wait` would hang until its time limit.
    const juce::String script = "mount -t tmpfs -o size=200m,mode=0755 zav-small /usr/local/lib || exit 1; mkfifo '" + fifo + "'; "
        + place + " < '" + fifo + "' > '" + first.getFullPathName() + "' 2>&1 & "
        "exec 3> '" + fifo + "'; head -c 10 /dev/zero >&3; "
        "i=0; while [ $i -lt 100 ] && [ " + used + " -lt 100000000 ]; do sleep 0.05; i=$((i + 1)); done; "
        "head -c 120000000 /dev/zero | " + place + " > '" + second.getFullPathName() + "' 2>&1; "
        "echo " + used + " >> '" + second.getFullPathName() + "'; "
        "exec 3>&-; wait";

    const auto r = platform::runProcess (test::inMountNamespace (script, {}), { true, 120000 });
    ASSERT_TRUE (r.succeeded()) << r.output;

    const auto said = juce::StringArray::fromLines (second.loadFileAsString().trim());
    // The file holds the second helper's sentence and, below it, the usage read right after it
    // ended.
    ASSERT_EQ (said.size(), 2) << second.loadFileAsString();
    EXPECT_EQ (said[0], "The plug-in sent for placing was refused: there is not enough free space for it.");
    // One reservation stays below this bound, and two would go beyond it.
    EXPECT_LT (said[1].getLargeIntValue(), 150000000) << "the second archive was not taken in beside the first";
}
