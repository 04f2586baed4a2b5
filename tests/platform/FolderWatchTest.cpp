/*
 * Checks that a folder watch's change count rises after a change in a watched folder and otherwise
 * stays put. Each case gets a new folder tree, registers two folders, takes the count, and then
 * applies one change. Counts are compared only with earlier ones from the same watch, so no
 * absolute value or step size is relied on.
 */
#include "platform/FolderWatch.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
struct Change
{
    const char* label;
    std::function<void (const juce::File& watched)> apply;
    friend void PrintTo (const Change& c, std::ostream* os) { *os << c.label; }
};

class FolderChanges : public ::testing::TestWithParam<Change> {};
}

TEST_P (FolderChanges, RaiseTheCountWhileNothingElseDoes)
{
    test::TempFolder root;
    const auto watched = root / "watched";
    test::writeFile (watched.getChildFile ("1.0.0.zip"), "zip");
    test::writeFile (watched.getChildFile ("sub/file"), "x");
    test::writeFile (root / "elsewhere/file", "x");

    platform::FolderWatch watch;
    watch.watch (watched);
    watch.watch (watched.getChildFile ("sub"));
    // Taken after the set-up writes and both registrations, so that neither can pass for the
    // change under test.
    const auto before = watch.changes();

    test::writeFile (root / "elsewhere/other", "not watched");
    (watched.getChildFile ("1.0.0.zip")).loadFileAsString();
    // A write in a sibling folder and a mere read of a watched file must both leave the count
    // alone.
    EXPECT_EQ (watch.changes(), before) << "nothing changed in the watched folders";

    GetParam().apply (watched);
    const auto after = watch.changes();
    EXPECT_GT (after, before);
    // Asking for the count must not raise it.
    EXPECT_EQ (watch.changes(), after);
}

INSTANTIATE_TEST_SUITE_P (Cases, FolderChanges, ::testing::Values (
    Change { "file_added",         [] (const juce::File& w) { test::writeFile (w.getChildFile ("1.1.0.zip"), "zip"); } },
    Change { "file_removed",       [] (const juce::File& w) { EXPECT_TRUE ((w.getChildFile ("1.0.0.zip")).deleteFile()); } },
    Change { "renamed_into_place", [] (const juce::File& w)
    {
        // The new file is written beside the old one, so this case makes two changes in the
        // watched folder; the test asks only for a higher count.
        test::writeFile (w.getChildFile ("1.0.0.part"), "another build");
        EXPECT_TRUE ((w.getChildFile ("1.0.0.part")).moveFileTo (w.getChildFile ("1.0.0.zip")));
    } },
    Change { "written_in_place",   [] (const juce::File& w) { EXPECT_TRUE ((w.getChildFile ("1.0.0.zip")).appendText ("more")); } },
    Change { "folder_created",     [] (const juce::File& w) { EXPECT_TRUE ((w.getChildFile ("linux")).createDirectory()); } },
    Change { "watched_subfolder_removed", [] (const juce::File& w) { EXPECT_TRUE ((w.getChildFile ("sub")).deleteRecursively()); } },
    Change { "file_in_subfolder_added",   [] (const juce::File& w) { test::writeFile (w.getChildFile ("sub/new"), "x"); } }),
    [] (const auto& p) { return std::string (p.param.label); });
