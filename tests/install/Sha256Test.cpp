/*
 * Compares digests from the installer code with those of the system's sha256sum, which must be
 * installed for these tests to pass. Random bytes go into a temporary file, both sides hash them,
 * and the text before the first space of the tool's output is the expected value. Whole files are
 * hashed in one call, while a stream takes the same bytes in pieces and gives its digest once. An
 * unreadable path gives an empty string.
 */
#include "install/Sha256.h"
#include "platform/Subprocess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST (Sha256, MatchesTheSystemToolForSeveralSizes)
{
    test::TempFolder folder;
    juce::Random random (42);

    // 64 bytes fill exactly one SHA-256 block, while 65537 and 1048579 end just past a power of
    // two.
    for (const int size : { 0, 1, 64, 65537, (1 << 20) + 3, 3 << 20 })
    {
        juce::MemoryBlock data ((size_t) size);
        random.fillBitsRandomly (data.getData(), data.getSize());
        const auto file = folder / ("data-" + juce::String (size));
        // replaceWithData deletes the file when given no bytes.
        ASSERT_TRUE (size == 0 ? file.create().wasOk() : file.replaceWithData (data.getData(), data.getSize()));

        const auto tool = platform::runProcess ({ "sha256sum", file.getFullPathName() });
        ASSERT_TRUE (tool.succeeded());
        EXPECT_EQ (sha256OfFile (file), tool.output.upToFirstOccurrenceOf (" ", false, false)) << size;
    }
}

TEST (Sha256, UnreadableFileGivesNoDigest)
{
    test::TempFolder folder;
    EXPECT_EQ (sha256OfFile (folder / "missing"), "");
    EXPECT_EQ (sha256OfFile (folder.path()), "");
}

TEST (Sha256, PiecesAddedAsTheyArriveGiveTheWholeFilesDigest)
{
    test::TempFolder folder;
    juce::Random random (7);
    juce::MemoryBlock data ((size_t) (3 << 20) + 5);
    random.fillBitsRandomly (data.getData(), data.getSize());
    const auto file = folder / "whole";
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    const auto tool = platform::runProcess ({ "sha256sum", file.getFullPathName() });
    ASSERT_TRUE (tool.succeeded());
    const auto expected = tool.output.upToFirstOccurrenceOf (" ", false, false);

    // Piece sizes as a network read gives them: tiny, uneven, empty, one block, all at once.
    const std::vector<std::vector<size_t>> splits { { 1, 2, 3 }, { 16384 }, { 0, 65536, 0, 7 }, { 1000003 }, { data.getSize() } };

    for (const auto& pattern : splits)
    {
        Sha256Stream stream;
        const auto* bytes = static_cast<const char*> (data.getData());

        // The index counts pieces, not bytes, so an empty piece moves on to the next size: { 0,
        // 65536, 0, 7 } puts the offset at 0, 65536, 65536, 65543. A pattern of zeros alone would
        // never end.
        for (size_t at = 0, i = 0; at < data.getSize(); ++i)
        {
            // The last piece is cut to what is left: three of 1000003 leave 145724 of the 3145733
            // bytes.
            const auto piece = std::min (pattern[i % pattern.size()], data.getSize() - at);
            stream.add (bytes + at, piece);
            at += piece;
        }

        EXPECT_EQ (stream.finish(), expected) << "pieces of " << pattern.front() << "…";
        EXPECT_EQ (stream.finish(), "") << "the stream ended with its first digest";
    }
}

TEST (Sha256, NothingAddedIsTheEmptyDigest)
{
    Sha256Stream stream;
    EXPECT_EQ (stream.finish(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
