/*
 * Checks that a digest cache answers for the file that is actually open, not for whatever its path
 * names at the moment.
 */
#include "DigestCache.h"
#include "install/Sha256.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    juce::File randomFile (const juce::File& file, int seed)
    {
        // 3 MiB from a seeded generator: the same seed gives the same bytes again, another seed
        // gives others.
        juce::MemoryBlock data ((size_t) 3 << 20);
        juce::Random (seed).fillBitsRandomly (data.getData(), data.getSize());
        EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
        return file;
    }
}

TEST (DigestCache, GivesEachOpenFileItsOwnDigestWhileThePathIsReplaced)
{
    test::TempFolder folder;
    const auto path = randomFile (folder / "release.zip", 1);
    const auto firstDigest = sha256OfFile (path);
    DigestCache digests;

    const platform::ReadOnlyFile first (path);
    EXPECT_EQ (digests.digestOf (path.getFullPathName(), first), firstDigest);

    // The path now names a different file, while `first` still reads the one it opened before. An
    // answer remembered by path alone would be wrong for one of the two.
    ASSERT_TRUE (randomFile (folder / "incoming", 2).moveFileTo (path));
    const platform::ReadOnlyFile second (path);
    const auto secondDigest = digests.digestOf (path.getFullPathName(), second);
    EXPECT_EQ (secondDigest, sha256OfFile (path));
    EXPECT_NE (secondDigest, firstDigest);

    EXPECT_EQ (digests.digestOf (path.getFullPathName(), first), firstDigest)
        << "a download that began before the replacement keeps its own file's digest";
}

TEST (DigestCache, FileCutShortAfterItWasOpenedHasNoDigest)
{
    test::TempFolder folder;
    const auto path = randomFile (folder / "release.zip", 3);
    const platform::ReadOnlyFile file (path);
    // The open handle sees the cut as well: 1000 of its 3145728 bytes are left.
    ASSERT_EQ (::truncate (path.getFullPathName().toRawUTF8(), 1000), 0);

    EXPECT_EQ (DigestCache().digestOf (path.getFullPathName(), file), "");
}
