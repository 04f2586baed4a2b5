/*
 * Checks that an open file stays bound to what was opened, not to its path. Reads name their own
 * offset, and identities tell whether two opens reached the same file. Replacing the path by a
 * rename leaves the open file's content and unchanged state as they were, while a write, a cut or
 * a new modification time on the file itself is noticed. Paths that are missing or are not regular
 * files end up not open, and reading them gives -1.
 */
#include "platform/ReadOnlyFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using platform::ReadOnlyFile;

namespace
{
    // Shortens the buffer to the count that was read, so a short read at the end gives less text.
    // Failure (-1) and end of file (0) both become an empty string; a test that must tell them
    // apart calls read itself.
    std::string readAt (const ReadOnlyFile& file, juce::int64 offset, size_t bytes)
    {
        std::string text (bytes, '\0');
        const auto n = file.read (offset, text.data(), bytes);
        text.resize (n > 0 ? (size_t) n : 0);
        return text;
    }
}

TEST (ReadOnlyFile, ReadsAtAnyOffsetAndStopsAtTheEnd)
{
    test::TempFolder folder;
    test::writeFile (folder / "data", "0123456789");
    const ReadOnlyFile file (folder / "data");

    ASSERT_TRUE (file.isOpen());
    EXPECT_EQ (file.identity().size, 10);
    EXPECT_EQ (readAt (file, 0, 4), "0123");
    EXPECT_EQ (readAt (file, 7, 100), "789");
    EXPECT_EQ (readAt (file, 2, 3), "234") << "reads share no position";
    // Zero bytes at the very end is a valid request that gives 0, not -1, and needs no buffer.
    EXPECT_EQ (file.read (10, nullptr, 0), 0);
    EXPECT_EQ (readAt (file, 10, 5), "");
    EXPECT_EQ (readAt (file, 4, 2), "45");
}

TEST (ReadOnlyFile, KeepsReadingTheFileItOpenedWhenThePathIsReplacedByRename)
{
    test::TempFolder folder;
    const auto path = folder / "release.zip";
    test::writeFile (path, "first build");
    const ReadOnlyFile file (path);
    ASSERT_TRUE (file.isOpen());
    // A second open of the same untouched path gives an equal identity, which gives the later
    // inequality its meaning.
    EXPECT_EQ (ReadOnlyFile (path).identity(), file.identity());

    test::writeFile (folder / "incoming", "second build, longer");
    ASSERT_TRUE ((folder / "incoming").moveFileTo (path));

    EXPECT_EQ (readAt (file, 0, 100), "first build");
    EXPECT_EQ (file.identity().size, 11);
    const ReadOnlyFile now (path);
    EXPECT_NE (now.identity(), file.identity());
    // The path now leads to the 20 bytes of the new build, while the earlier object still reports
    // 11.
    EXPECT_EQ (now.identity().size, 20);
}

TEST (ReadOnlyFile, NoticesAChangeInPlaceButNotAnotherFileRenamedOverItsPath)
{
    // The flag is the expected answer of isUnchanged after the change has been applied to the
    // path.
    const struct { const char* label; std::function<void (const juce::File&)> change; bool unchanged; } cases[] = {
        { "nothing",            [] (const juce::File&) {},                                                      true },
        { "renamed_over",       [] (const juce::File& f)
                                {
                                    test::writeFile (f.getSiblingFile ("incoming"), "second build");
                                    ASSERT_TRUE (f.getSiblingFile ("incoming").moveFileTo (f));
                                },                                                                              true },
        { "linked_elsewhere",   [] (const juce::File& f)
                                {
                                    // A new hard link alters the file's link count and status
                                    // change time, but not its content or modification time, so
                                    // the first two must not count as a change.
                                    ASSERT_EQ (::link (f.getFullPathName().toRawUTF8(),
                                                       f.getSiblingFile ("link").getFullPathName().toRawUTF8()), 0);
                                },                                                                              true },
        { "rewritten_in_place", [] (const juce::File& f)
                                {
                                    // Opening for both reading and writing does not truncate, and
                                    // both texts have 11 bytes, so the size cannot give this
                                    // change away. The temporary stream writes out and closes at
                                    // the end of the statement, before the check.
                                    std::fstream (f.getFullPathName().toStdString(), std::ios::in | std::ios::out) << "other build";
                                },                                                                              false },
        { "grown",              [] (const juce::File& f) { ASSERT_TRUE (f.appendText ("!")); },                 false },
        { "cut_short",          [] (const juce::File& f) { ASSERT_EQ (::truncate (f.getFullPathName().toRawUTF8(), 5), 0); }, false },
        { "time_set",           [] (const juce::File& f)
                                {
                                    // Content and size stay as they are here; the modification
                                    // time alone must be enough.
                                    ASSERT_TRUE (f.setLastModificationTime (juce::Time (2021, 0, 1, 0, 0)));
                                },                                                                              false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::TempFolder folder;
        const auto path = folder / "release.zip";
        test::writeFile (path, "first build");

        // An old time, so that a write moves it whatever the clock's resolution.
        ASSERT_TRUE (path.setLastModificationTime (juce::Time (2020, 0, 1, 0, 0)));

        const ReadOnlyFile file (path);
        ASSERT_TRUE (file.isOpen());
        EXPECT_TRUE (file.isUnchanged());
        // The file stays open across the change, so the check after it compares with the state at
        // opening.
        c.change (path);
        EXPECT_EQ (file.isUnchanged(), c.unchanged);
    }
}

namespace
{
struct Unopenable
{
    const char* label;
    std::function<juce::File (const juce::File& folder)> make;
    friend void PrintTo (const Unopenable& c, std::ostream* os) { *os << c.label; }
};

class UnopenablePaths : public ::testing::TestWithParam<Unopenable> {};
}

TEST_P (UnopenablePaths, AreNotOpenAndReadNothing)
{
    test::TempFolder folder;
    const ReadOnlyFile file (GetParam().make (folder.path()));

    EXPECT_FALSE (file.isOpen());
    char byte = 0;
    EXPECT_EQ (file.read (0, &byte, 1), -1);
}

INSTANTIATE_TEST_SUITE_P (Cases, UnopenablePaths, ::testing::Values (
    Unopenable { "missing", [] (const juce::File& f) { return f.getChildFile ("missing"); } },
    Unopenable { "folder", [] (const juce::File& f) { return f; } },
    Unopenable { "named_pipe", [] (const juce::File& f)
    {
        // Opening a pipe for reading normally waits for a writer, and none comes here, so a plain
        // blocking open would hang the test.
        const auto pipe = f.getChildFile ("pipe");
        EXPECT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
        return pipe;
    } }),
    [] (const auto& p) { return std::string (p.param.label); });
