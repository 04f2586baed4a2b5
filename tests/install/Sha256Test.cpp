#include "install/Sha256.h"
#include "platform/Subprocess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

TEST (Sha256, MatchesTheSystemToolForSeveralSizes)
{
    test::TempFolder folder;
    juce::Random random (42);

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
