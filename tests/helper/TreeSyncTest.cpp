#include "Fd.h"
#include "TreeSync.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>

// What a sync of a staged tree reports. That its calls reach the disk before
// the swap is shown on the helper's own run, where each call is traced.
TEST (TreeSync, ReportsATreeOrALinkWholeAndAMissingNameNot)
{
    test::TempFolder root { "zav-sync" };
    const auto tree = root / "Velvet Drift.vst3";
    test::writeFile (tree.getChildFile ("Contents/x86_64-linux/plugin.so"), "binary");
    test::writeFile (tree.getChildFile ("Contents/Resources/moduleinfo.json"), "{}");
    ASSERT_TRUE (juce::File::createSymbolicLink (tree.getChildFile ("Contents/current"), "x86_64-linux", true));
    ASSERT_TRUE (juce::File::createSymbolicLink (root / "outside", "/nonexistent/target", true));

    const Fd folder (::open (root.path().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE (folder.valid());

    struct Case { const char* name; bool whole; };
    const Case cases[] = {
        { "Velvet Drift.vst3", true },     // folders, files and a link inside
        { "outside", true },               // a link is never followed, whatever it leads to
        { "missing", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (syncTree (folder.get(), c.name), c.whole) << c.name;
}
