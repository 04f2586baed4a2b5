#include "install/BundleSwap.h"
#include "support/AppendOnlyFolder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
// A bundle folder with one file telling which it is.
void makeBundle (const juce::File& bundle, const juce::String& which)
{
    test::writeFile (bundle.getChildFile ("Contents/which"), which);
}

juce::String which (const juce::File& bundle)
{
    return bundle.getChildFile ("Contents/which").loadFileAsString();
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

enum class Before { oldThere, nothingThere, freshGone, folderGuarded };

struct AsideCase
{
    const char* label;
    friend void PrintTo (const AsideCase& c, std::ostream* os) { *os << c.label; }
    Before before;
    Swap swap;
    const char* atDestination;     // what the destination then holds, "" for nothing
    const char* atFresh;           // what then lies where the new one was made
};

class MoveAsideAndIn : public ::testing::TestWithParam<AsideCase> {};

// Where a volume can't exchange two entries: at no moment that the call
// returns is the destination empty when it held a bundle, and nothing is left aside.
TEST_P (MoveAsideAndIn, PutsTheNewBundleInOrKeepsTheOld)
{
    test::TempFolder work;
    const auto folder = work / "Plug-Ins";
    const auto destination = folder.getChildFile ("Verb.vst3");
    const auto fresh = work / "staging/Verb.vst3";
    ASSERT_TRUE (folder.createDirectory());

    if (GetParam().before != Before::nothingThere)
        makeBundle (destination, "old");
    if (GetParam().before != Before::freshGone)
        makeBundle (fresh, "new");

    std::optional<test::AppendOnlyFolder> guard;
    if (GetParam().before == Before::folderGuarded)
    {
        guard.emplace (folder);
        if (! guard->isSet())
            GTEST_SKIP() << "this file system has no append-only folders";
    }

    EXPECT_EQ (moveAsideAndIn (fresh, destination), GetParam().swap);
    EXPECT_EQ (which (destination), GetParam().atDestination);
    EXPECT_EQ (which (fresh), GetParam().atFresh);
    EXPECT_EQ (namesIn (folder), juce::String (GetParam().atDestination).isEmpty() ? juce::StringArray() : juce::StringArray { "Verb.vst3" });
}

INSTANTIATE_TEST_SUITE_P (Cases, MoveAsideAndIn, ::testing::Values (
    AsideCase { "replaces_the_old_one", Before::oldThere, Swap::done, "new", "old" },
    AsideCase { "moves_into_an_empty_place", Before::nothingThere, Swap::done, "new", "" },
    AsideCase { "a_failed_move_puts_the_old_one_back", Before::freshGone, Swap::inUse, "old", "" },
    AsideCase { "a_guarded_folder_is_refused", Before::folderGuarded, Swap::refused, "old", "new" }),
    [] (const auto& p) { return std::string (p.param.label); });

// Killed between its two steps, a run leaves the old bundle under its aside
// name and nothing in its place; the next staging for that place puts it back.
TEST (MoveAsideAndIn, TheNextStagingPutsBackABundleLeftAside)
{
    test::TempFolder work;
    const auto destination = work / "Verb.vst3";
    makeBundle (work / ".Verb.vst3.zav-old-2f6d1c0b", "old");

    const BundleStaging staging (destination);
    EXPECT_EQ (staging.state(), Swap::done);
    EXPECT_EQ (which (destination), "old");
    EXPECT_FALSE ((work / ".Verb.vst3.zav-old-2f6d1c0b").exists());
}
}
