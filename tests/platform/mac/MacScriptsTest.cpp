#include "platform/mac/AdminScripts.h"
#include "platform/mac/MacFolders.h"
#include "platform/Subprocess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using namespace platform::mac;

struct PlacementCase
{
    // Ends up in the test's name through the generator at the end of the suite, so it must be
    // unique among the cases and hold only letters, digits and underscores.
    const char* label;
    friend void PrintTo (const PlacementCase& c, std::ostream* os) { *os << c.label; }
    const char* home;
    const char* name;
    // Decides only whether a second move is added. With false the expected line still creates the
    // Components folder and still deletes the user's own .component copy.
    bool auPresent;
    // Ann's Verb inside single quotes reads Ann'\''s Verb: the quoting is closed, an escaped quote
    // added and the quoting opened again, so the shell sees one word with the blank kept.
    const char* expected;
};

class PlacementScript : public ::testing::TestWithParam<PlacementCase> {};

TEST_P (PlacementScript, IsTheDocumentedLineCharacterForCharacter)
{
    const auto& c = GetParam();
    const auto folders = foldersFor (juce::File (c.home));
    const juce::File unpacked ("/private/tmp/ZAD-Azazozu-vodaz");
    const auto name = juce::String::fromUTF8 (c.name);

    // Each move is a source and its target; the hidden names ending in .zav-new and .zav-old are
    // not passed in, but derived from the target by the script builder.
    std::vector<Move> moves { { unpacked.getChildFile (name + ".vst3"), folders.systemVst3.getChildFile (name + ".vst3") } };
    if (c.auPresent)
        moves.push_back ({ unpacked.getChildFile (name + ".component"), folders.systemAu.getChildFile (name + ".component") });

    // Both user copies are named whatever auPresent says; a bundle that was not there does no
    // harm, since rm -rf accepts missing paths.
    const auto cleanup = userCleanupFragment (folders.userVst3.getChildFile (name + ".vst3"), folders.userAu.getChildFile (name + ".component"));

    EXPECT_EQ (placementScript (systemTools(), folders.systemVst3, folders.systemAu, moves, cleanup),
               juce::String::fromUTF8 (c.expected));
}

// Traced for Vodaz.vst3: the leftovers .Vodaz.vst3.zav-new and .Vodaz.vst3.zav-old go first, ditto
// fills the new copy, its owner is changed only when running as root, an existing bundle is set
// aside, the new copy takes its name and the old one is deleted. Under set -e a failed ditto stops
// the line before the first mv. The check for an existing bundle asks -L as well as -e, because -e
// follows links and misses a dangling one. The closing || true lets the line succeed when killall
// finds no such process.
INSTANTIATE_TEST_SUITE_P (Cases, PlacementScript, ::testing::Values (
    PlacementCase { "vst3_and_au", "/Users/ann", "Vodaz", true,
        R"~(set -e; mkdir -p '/Library/Audio/Plug-Ins/VST3' '/Library/Audio/Plug-Ins/Components'; )~"
        R"~(rm -rf '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-new' '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-old'; /usr/bin/ditto '/private/tmp/ZAD-Azazozu-vodaz/Vodaz.vst3' '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-new'; )~"
        R"~(if [ "$(id -u)" = 0 ]; then chown -R root:admin '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-new'; fi; )~"
        R"~(if [ -e '/Library/Audio/Plug-Ins/VST3/Vodaz.vst3' ] || [ -L '/Library/Audio/Plug-Ins/VST3/Vodaz.vst3' ]; then mv '/Library/Audio/Plug-Ins/VST3/Vodaz.vst3' '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-old'; fi; mv '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-new' '/Library/Audio/Plug-Ins/VST3/Vodaz.vst3'; rm -rf '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-old'; )~"
        R"~(rm -rf '/Library/Audio/Plug-Ins/Components/.Vodaz.component.zav-new' '/Library/Audio/Plug-Ins/Components/.Vodaz.component.zav-old'; /usr/bin/ditto '/private/tmp/ZAD-Azazozu-vodaz/Vodaz.component' '/Library/Audio/Plug-Ins/Components/.Vodaz.component.zav-new'; )~"
        R"~(if [ "$(id -u)" = 0 ]; then chown -R root:admin '/Library/Audio/Plug-Ins/Components/.Vodaz.component.zav-new'; fi; )~"
        R"~(if [ -e '/Library/Audio/Plug-Ins/Components/Vodaz.component' ] || [ -L '/Library/Audio/Plug-Ins/Components/Vodaz.component' ]; then mv '/Library/Audio/Plug-Ins/Components/Vodaz.component' '/Library/Audio/Plug-Ins/Components/.Vodaz.component.zav-old'; fi; mv '/Library/Audio/Plug-Ins/Components/.Vodaz.component.zav-new' '/Library/Audio/Plug-Ins/Components/Vodaz.component'; rm -rf '/Library/Audio/Plug-Ins/Components/.Vodaz.component.zav-old'; )~"
        R"~(rm -rf '/Users/ann/Library/Audio/Plug-Ins/VST3/Vodaz.vst3' '/Users/ann/Library/Audio/Plug-Ins/Components/Vodaz.component'; )~"
        R"~(killall -9 AudioComponentRegistrar 2>/dev/null || true)~" },
    PlacementCase { "vst3_only", "/Users/ann", "Vodaz", false,
        R"~(set -e; mkdir -p '/Library/Audio/Plug-Ins/VST3' '/Library/Audio/Plug-Ins/Components'; )~"
        R"~(rm -rf '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-new' '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-old'; /usr/bin/ditto '/private/tmp/ZAD-Azazozu-vodaz/Vodaz.vst3' '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-new'; )~"
        R"~(if [ "$(id -u)" = 0 ]; then chown -R root:admin '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-new'; fi; )~"
        R"~(if [ -e '/Library/Audio/Plug-Ins/VST3/Vodaz.vst3' ] || [ -L '/Library/Audio/Plug-Ins/VST3/Vodaz.vst3' ]; then mv '/Library/Audio/Plug-Ins/VST3/Vodaz.vst3' '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-old'; fi; mv '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-new' '/Library/Audio/Plug-Ins/VST3/Vodaz.vst3'; rm -rf '/Library/Audio/Plug-Ins/VST3/.Vodaz.vst3.zav-old'; )~"
        R"~(rm -rf '/Users/ann/Library/Audio/Plug-Ins/VST3/Vodaz.vst3' '/Users/ann/Library/Audio/Plug-Ins/Components/Vodaz.component'; )~"
        R"~(killall -9 AudioComponentRegistrar 2>/dev/null || true)~" },
    PlacementCase { "quote_and_blank_in_name_and_home", "/Users/O'Hara Lee", "Ann's Verb", true,
        R"~(set -e; mkdir -p '/Library/Audio/Plug-Ins/VST3' '/Library/Audio/Plug-Ins/Components'; )~"
        R"~(rm -rf '/Library/Audio/Plug-Ins/VST3/.Ann'\''s Verb.vst3.zav-new' '/Library/Audio/Plug-Ins/VST3/.Ann'\''s Verb.vst3.zav-old'; /usr/bin/ditto '/private/tmp/ZAD-Azazozu-vodaz/Ann'\''s Verb.vst3' '/Library/Audio/Plug-Ins/VST3/.Ann'\''s Verb.vst3.zav-new'; )~"
        R"~(if [ "$(id -u)" = 0 ]; then chown -R root:admin '/Library/Audio/Plug-Ins/VST3/.Ann'\''s Verb.vst3.zav-new'; fi; )~"
        R"~(if [ -e '/Library/Audio/Plug-Ins/VST3/Ann'\''s Verb.vst3' ] || [ -L '/Library/Audio/Plug-Ins/VST3/Ann'\''s Verb.vst3' ]; then mv '/Library/Audio/Plug-Ins/VST3/Ann'\''s Verb.vst3' '/Library/Audio/Plug-Ins/VST3/.Ann'\''s Verb.vst3.zav-old'; fi; mv '/Library/Audio/Plug-Ins/VST3/.Ann'\''s Verb.vst3.zav-new' '/Library/Audio/Plug-Ins/VST3/Ann'\''s Verb.vst3'; rm -rf '/Library/Audio/Plug-Ins/VST3/.Ann'\''s Verb.vst3.zav-old'; )~"
        R"~(rm -rf '/Library/Audio/Plug-Ins/Components/.Ann'\''s Verb.component.zav-new' '/Library/Audio/Plug-Ins/Components/.Ann'\''s Verb.component.zav-old'; /usr/bin/ditto '/private/tmp/ZAD-Azazozu-vodaz/Ann'\''s Verb.component' '/Library/Audio/Plug-Ins/Components/.Ann'\''s Verb.component.zav-new'; )~"
        R"~(if [ "$(id -u)" = 0 ]; then chown -R root:admin '/Library/Audio/Plug-Ins/Components/.Ann'\''s Verb.component.zav-new'; fi; )~"
        R"~(if [ -e '/Library/Audio/Plug-Ins/Components/Ann'\''s Verb.component' ] || [ -L '/Library/Audio/Plug-Ins/Components/Ann'\''s Verb.component' ]; then mv '/Library/Audio/Plug-Ins/Components/Ann'\''s Verb.component' '/Library/Audio/Plug-Ins/Components/.Ann'\''s Verb.component.zav-old'; fi; mv '/Library/Audio/Plug-Ins/Components/.Ann'\''s Verb.component.zav-new' '/Library/Audio/Plug-Ins/Components/Ann'\''s Verb.component'; rm -rf '/Library/Audio/Plug-Ins/Components/.Ann'\''s Verb.component.zav-old'; )~"
        R"~(rm -rf '/Users/O'\''Hara Lee/Library/Audio/Plug-Ins/VST3/Ann'\''s Verb.vst3' '/Users/O'\''Hara Lee/Library/Audio/Plug-Ins/Components/Ann'\''s Verb.component'; )~"
        R"~(killall -9 AudioComponentRegistrar 2>/dev/null || true)~" }),
    [] (const auto& p) { return std::string (p.param.label); });

struct RemovalCase
{
    const char* label;
    friend void PrintTo (const RemovalCase& c, std::ostream* os) { *os << c.label; }
    const char* home;
    const char* name;
    const char* expected;
};

class RemovalScript : public ::testing::TestWithParam<RemovalCase> {};

// The system bundles go in one rm and the user's copies in a second. Without set -e, unlike the
// placement line, the second runs whatever came of the first.
TEST_P (RemovalScript, IsTheDocumentedLineCharacterForCharacter)
{
    const auto& c = GetParam();
    const auto folders = foldersFor (juce::File (c.home));
    const auto name = juce::String::fromUTF8 (c.name);

    const auto script = removalScript ({ folders.systemVst3.getChildFile (name + ".vst3"), folders.systemAu.getChildFile (name + ".component") },
                                       userCleanupFragment (folders.userVst3.getChildFile (name + ".vst3"), folders.userAu.getChildFile (name + ".component")));

    EXPECT_EQ (script, juce::String::fromUTF8 (c.expected));
}

INSTANTIATE_TEST_SUITE_P (Cases, RemovalScript, ::testing::Values (
    RemovalCase { "plain", "/Users/ann", "Vodaz",
        R"~(rm -rf '/Library/Audio/Plug-Ins/VST3/Vodaz.vst3' '/Library/Audio/Plug-Ins/Components/Vodaz.component'; )~"
        R"~(rm -rf '/Users/ann/Library/Audio/Plug-Ins/VST3/Vodaz.vst3' '/Users/ann/Library/Audio/Plug-Ins/Components/Vodaz.component'; )~"
        R"~(killall -9 AudioComponentRegistrar 2>/dev/null || true)~" },
    RemovalCase { "quote_and_blank", "/Users/ann", "Ann's Verb",
        R"~(rm -rf '/Library/Audio/Plug-Ins/VST3/Ann'\''s Verb.vst3' '/Library/Audio/Plug-Ins/Components/Ann'\''s Verb.component'; )~"
        R"~(rm -rf '/Users/ann/Library/Audio/Plug-Ins/VST3/Ann'\''s Verb.vst3' '/Users/ann/Library/Audio/Plug-Ins/Components/Ann'\''s Verb.component'; )~"
        R"~(killall -9 AudioComponentRegistrar 2>/dev/null || true)~" }),
    [] (const auto& p) { return std::string (p.param.label); });

struct ReplacementCase
{
    const char* label;
    friend void PrintTo (const ReplacementCase& c, std::ostream* os) { *os << c.label; }
    // The app to be replaced. Its folder is also where the staging and set-aside names are made,
    // which keeps the two renames within one folder.
    const char* app;
    const char* expected;
};

class ReplacementScript : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P (ReplacementScript, IsTheDocumentedLineCharacterForCharacter)
{
    const juce::File app (juce::String::fromUTF8 (GetParam().app));
    // The source keeps this name in both cases while the second target is called Zuviver.app: the
    // new app takes the name of the one it replaces, not its own.
    const juce::File source ("/private/tmp/VOZ-Urovove-zududo-ruruz/REZ EVIRA Zuviver.app");

    EXPECT_EQ (replacementScript (systemTools(), source, stagingFor (app), app), juce::String::fromUTF8 (GetParam().expected));
}

// For Zuviver.app the copy goes to .Zuviver.update.app and the old app to .Zuviver.app.zav-old.
// The first mv has no existence check, unlike the placement line, so the app must already be there
// or set -e ends the line. The final || true belongs to the last rm alone: once the new app is in
// place, a failure to delete the old one no longer counts as a failed replacement.
INSTANTIATE_TEST_SUITE_P (Cases, ReplacementScript, ::testing::Values (
    ReplacementCase { "applications", "/Applications/REZ EVIRA Zuviver.app",
        R"~(set -e; rm -rf '/Applications/.REZ EVIRA Zuviver.update.app' '/Applications/.REZ EVIRA Zuviver.app.zav-old'; )~"
        R"~(/usr/bin/ditto '/private/tmp/VOZ-Urovove-zududo-ruruz/REZ EVIRA Zuviver.app' '/Applications/.REZ EVIRA Zuviver.update.app'; )~"
        R"~(mv '/Applications/REZ EVIRA Zuviver.app' '/Applications/.REZ EVIRA Zuviver.app.zav-old'; mv '/Applications/.REZ EVIRA Zuviver.update.app' '/Applications/REZ EVIRA Zuviver.app'; rm -rf '/Applications/.REZ EVIRA Zuviver.app.zav-old' || true)~" },
    ReplacementCase { "quote_in_folder", "/Users/ann/Ann's Apps/Zuviver.app",
        R"~(set -e; rm -rf '/Users/ann/Ann'\''s Apps/.Zuviver.update.app' '/Users/ann/Ann'\''s Apps/.Zuviver.app.zav-old'; )~"
        R"~(/usr/bin/ditto '/private/tmp/VOZ-Urovove-zududo-ruruz/REZ EVIRA Zuviver.app' '/Users/ann/Ann'\''s Apps/.Zuviver.update.app'; )~"
        R"~(mv '/Users/ann/Ann'\''s Apps/Zuviver.app' '/Users/ann/Ann'\''s Apps/.Zuviver.app.zav-old'; mv '/Users/ann/Ann'\''s Apps/.Zuviver.update.app' '/Users/ann/Ann'\''s Apps/Zuviver.app'; rm -rf '/Users/ann/Ann'\''s Apps/.Zuviver.app.zav-old' || true)~" }),
    [] (const auto& p) { return std::string (p.param.label); });

// In the lines pinned above only ditto carries a folder, which is what this swaps; rm, mv and the
// others are called by plain name.
Tools standIns()
{
    return { juce::File (ZAV_TEST_SOURCE_DIR "/support/mac-tools") };
}

// Gives an empty string for success and otherwise the script's output behind a prefix, so one
// comparison with "" both checks the run and prints what went wrong, even for a failure that said
// nothing.
juce::String runScript (const juce::String& script)
{
    platform::ProcessOptions options;
    options.mergeErrorOutput = true;
    const auto result = platform::runProcess ({ "/bin/sh", "-c", script }, options);
    return result.succeeded() ? juce::String() : "failed: " + result.output;
}

// The scripts run in a shell as written, each quoted path one word, with ditto's stand-in.
TEST (MacScriptsRun, ReplacementPutsTheNewAppInPlaceOfTheOld)
{
    test::TempFolder root;
    const auto apps = root / "Ann's Apps";
    const auto app = apps.getChildFile ("REZ EVIRA Zuviver.app");
    const auto fresh = root / "image/REZ EVIRA Zuviver.app";
    test::writeFile (app.getChildFile ("Contents/old-only"), "old");
    test::writeFile (fresh.getChildFile ("Contents/MacOS/zuviver"), "new", 0755);
    // A staging folder left over must be cleared first, or its files could be carried into the new
    // app by the rename.
    test::writeFile (stagingFor (app).getChildFile ("stale"), "left by a killed run");

    EXPECT_EQ (runScript (replacementScript (standIns(), fresh, stagingFor (app), app)), "");

    EXPECT_EQ (app.getChildFile ("Contents/MacOS/zuviver").loadFileAsString(), "new");
    EXPECT_EQ (test::modeOf (app.getChildFile ("Contents/MacOS/zuviver")), 0755);
    // Gone only if the old app was swapped out; a copy laid over it would have kept this file.
    EXPECT_FALSE (app.getChildFile ("Contents/old-only").exists());
    EXPECT_FALSE (stagingFor (app).exists());
}

TEST (MacScriptsRun, ReplacementStopsAtTheFirstFailureAndKeepsTheOldApp)
{
    test::TempFolder root;
    const auto app = root / "REZ EVIRA Zuviver.app";
    test::writeFile (app.getChildFile ("Contents/kept"), "old");

    // The source does not exist, so the copy fails and set -e ends the line before the first mv.
    const auto outcome = runScript (replacementScript (standIns(), root / "no such image/REZ EVIRA Zuviver.app", stagingFor (app), app));

    EXPECT_TRUE (outcome.contains ("No such file or directory")) << outcome;
    EXPECT_EQ (app.getChildFile ("Contents/kept").loadFileAsString(), "old");
}

// As root the placement gives the copies to root:admin, a group only a Mac
// has; run as another user, it leaves their owner be, as it does for a user
// the tests' sudo mode runs it as.
juce::String runPlacement (const juce::String& script, const juce::File& root)
{
    if (::geteuid() != 0)
        return runScript (script);

    // The tree was made by root, and the script will run as another user who has to create, rename
    // and delete in it. The capital X adds execute permission only to folders and to files that
    // already have it.
    platform::runProcess ({ "chmod", "-R", "a+rwX", root.getFullPathName() });
    platform::ProcessOptions options;
    options.mergeErrorOutput = true;
    // With a user id other than 0, id -u fails the script's check for root and the chown is
    // skipped. --clear-groups drops root's supplementary groups too, so the run has none of their
    // rights.
    const auto result = platform::runProcess ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c", script }, options);
    return result.succeeded() ? juce::String() : "failed: " + result.output;
}

// A copy that fails half-way must leave the old bundle, not nothing.
TEST (MacScriptsRun, PlacementPutsNewBundlesInOrKeepsTheOldOnAFailedCopy)
{
    test::TempFolder root;
    // The Components folder is not created here; the check at the end shows that the script makes
    // it even with no .component to place.
    const auto vst3 = root / "Library/VST3", au = root / "Library/Components";
    const auto bundle = vst3.getChildFile ("Ann's Verb.vst3");
    const auto fresh = root / "unpacked/Ann's Verb.vst3";
    test::writeFile (bundle.getChildFile ("Contents/old-only"), "old");
    test::writeFile (fresh.getChildFile ("Contents/x86/plugin"), "new");
    test::writeFile (stagingCopy (bundle).getChildFile ("stale"), "left by a killed run");

    // A ditto that stops as a full disk would, with part of the bundle copied.
    const auto failing = root / "failing-tools";
    // $2 is the target of the copy, so the partial file lands wherever the script told ditto to
    // write, and exit 1 then has to stop the script.
    test::writeFile (failing.getChildFile ("ditto"), "#!/bin/sh\nmkdir -p \"$2/Contents\" && echo partial > \"$2/Contents/first\"\n"
                                                     "echo \"ditto: $2/Contents/x86/plugin: No space left on device\" >&2\nexit 1\n", 0755);
    const auto broken = runPlacement (placementScript ({ failing }, vst3, au, { { fresh, bundle } }, {}), root.path());
    EXPECT_TRUE (broken.contains ("No space left on device")) << broken;
    EXPECT_EQ (bundle.getChildFile ("Contents/old-only").loadFileAsString(), "old");
    EXPECT_FALSE (bundle.getChildFile ("Contents/first").exists());

    // Runs on what the failed attempt left behind, so it also shows that a partial staging copy
    // does not block or spoil the next one.
    EXPECT_EQ (runPlacement (placementScript (standIns(), vst3, au, { { fresh, bundle } }, {}), root.path()), "");
    EXPECT_EQ (bundle.getChildFile ("Contents/x86/plugin").loadFileAsString(), "new");
    EXPECT_FALSE (bundle.getChildFile ("Contents/old-only").exists());
    EXPECT_FALSE (stagingCopy (bundle).exists());
    EXPECT_FALSE (setAside (bundle).exists());
    EXPECT_TRUE (au.isDirectory());
}

TEST (MacScriptsRun, RemovalDeletesBundlesAndCopiesWithQuotesInTheirNames)
{
    test::TempFolder root;
    const auto folders = foldersFor (root / "O'Hara home");
    const auto system = root / "Library";
    // Neither this .component nor the user's one is ever written, so the run also covers rm -rf on
    // paths that do not exist.
    const juce::Array<juce::File> bundles { system.getChildFile ("VST3/Ann's Verb.vst3"), system.getChildFile ("Components/Ann's Verb.component") };
    const auto userCopy = folders.userVst3.getChildFile ("Ann's Verb.vst3");
    // Begins with the same letters in the same folder; it must survive, since only the named
    // bundles may go.
    const auto neighbour = system.getChildFile ("VST3/Ann.vst3");
    test::writeFile (bundles[0].getChildFile ("Contents/x"), "x");
    test::writeFile (userCopy.getChildFile ("Contents/x"), "x");
    test::writeFile (neighbour.getChildFile ("Contents/x"), "x");

    EXPECT_EQ (runScript (removalScript (bundles, userCleanupFragment (userCopy, folders.userAu.getChildFile ("Ann's Verb.component")))), "");

    EXPECT_FALSE (bundles[0].exists());
    EXPECT_FALSE (userCopy.exists());
    EXPECT_TRUE (neighbour.exists());
}
}
