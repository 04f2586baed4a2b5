/*
 * Writes tar streams to disk, feeds each one to receiveTree through an open descriptor, and checks
 * the tree that appears in the staging folder or the reason that comes back. The fixture makes the
 * staging folder and opens both descriptors; the tests vary the entries, the limits or the raw
 * bytes. Refusals of single entries come from a table whose rows each add one entry to a bundle
 * that is otherwise accepted. A test that receives more than once empties staging in between,
 * because leftover names could change the next result.
 */
#include "Fd.h"
#include "TarReceive.h"
#include "platform/linux/StreamEnd.h"
#include "support/TarMaker.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What the helper rebuilds from a stream, in process: the staging folder is a
// temporary folder of the test, which runs as root as the helper does.
namespace
{
using K = test::TarEntry::Kind;
const std::string bundle = "Velvet Drift.vst3";

struct Receive : ::testing::Test
{
    test::TempFolder root { "zav-receive" };
    juce::File staging = root / "staging";

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "the helper makes everything root's, so it runs as root";

        ASSERT_TRUE (staging.createDirectory());
    }

    bool receive (const std::vector<test::TarEntry>& entries, std::string& reason, ReceiveLimits limits = {})
    {
        const auto tar = test::makeTar (root / "stream.tar", entries);
        return receiveFrom (tar, reason, limits);
    }

    bool receiveFrom (const juce::File& tar, std::string& reason, ReceiveLimits limits = {})
    {
        const Fd input (::open (tar.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        const Fd folder (::open (staging.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        return receiveTree (input.get(), folder.get(), { bundle }, limits, reason);
    }

    void freshStaging()
    {
        staging.deleteRecursively();
        ASSERT_TRUE (staging.createDirectory());
    }

    // lstat looks at a link itself, not at its target. The mask keeps the setuid, setgid and
    // sticky bits, so 04755 cannot pass for 0755, and a missing path leaves the struct zeroed and
    // gives 0.
    static int modeOf (const juce::File& f)
    {
        struct stat info {};
        ::lstat (f.getFullPathName().toRawUTF8(), &info);
        return (int) (info.st_mode & 07777);
    }
};

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores. reasonHas is a fragment that must occur in the reason, not the whole sentence.
struct RefusedCase
{
    const char* label;
    std::vector<test::TarEntry> extra;
    const char* reasonHas;
};

// Some rows depend on what the standard bundle entries already hold: name_twice repeats a file
// that is there, and through_a_link names a path under Contents/current, which is a link and so
// does not count as a folder made earlier.
std::vector<RefusedCase> refusedCases()
{
    return {
        { "absolute_name",     { { "/" + bundle + "/x", K::file, 0644, "x" } },                        "leads out" },
        { "dot_dot",           { { bundle + "/../escaped", K::file, 0644, "x" } },                    "leads out" },
        { "other_top",         { { "Other.vst3", K::folder, 0755, {} } },                             "other than what was named" },
        { "hard_link",         { { bundle + "/hard", K::hardLink, 0644, "/etc/shadow" } },            "hard link" },
        { "fifo",              { { bundle + "/pipe", K::fifo, 0644, {} } },                           "device, pipe or socket" },
        { "device",            { { bundle + "/null", K::device, 0666, {} } },                         "device, pipe or socket" },
        { "setuid",            { { bundle + "/su", K::file, 04755, "x" } },                           "another user's rights" },
        { "setgid",            { { bundle + "/sg", K::file, 02755, "x" } },                           "another user's rights" },
        { "absolute_link",     { { bundle + "/out", K::link, 0777, "/etc" } },                        "link that leads out" },
        { "file_before_folder",{ { bundle + "/Later/x", K::file, 0644, "x" } },                       "before its folder" },
        { "name_twice",        { { bundle + "/Contents/marker.txt", K::file, 0644, "again" } },       "twice" },
        { "folder_twice",      { { bundle + "/Contents", K::folder, 0755, {} } },                     "twice" },
        { "through_a_link",    { { bundle + "/Contents/current/evil.so", K::file, 0755, "x" } },      "before its folder" },
    };
}

class RefusedStreams : public Receive, public ::testing::WithParamInterface<RefusedCase> {};
}

TEST_F (Receive, RebuildsABundleAsRootsWithFixedModes)
{
    auto entries = test::bundleEntries (bundle, "v2");
    // Neither mode may survive: 0600 has to come out as 0644 and the folder's 0777 as 0755.
    entries.push_back ({ bundle + "/Contents/odd-mode.txt", K::file, 0600, "private" });
    entries.push_back ({ bundle + "/Contents/Open", K::folder, 0777, {} });

    std::string reason;
    ASSERT_TRUE (receive (entries, reason)) << reason;

    const auto placed = staging.getChildFile (bundle);
    EXPECT_EQ (placed.getChildFile ("Contents/x86_64-linux/plugin.so").loadFileAsString(), "binary v2");
    EXPECT_EQ (modeOf (placed.getChildFile ("Contents/x86_64-linux/plugin.so")), 0755);
    EXPECT_EQ (modeOf (placed.getChildFile ("Contents/odd-mode.txt")), 0644);
    EXPECT_EQ (modeOf (placed.getChildFile ("Contents/Open")), 0755);
    EXPECT_EQ (modeOf (placed), 0755);
    // getLinkedTarget resolves a relative target against the link's own folder, so it can be
    // compared with a full path.
    EXPECT_EQ (placed.getChildFile ("Contents/current").getLinkedTarget(), placed.getChildFile ("Contents/x86_64-linux"));
}

TEST_P (RefusedStreams, NameTheirFault)
{
    auto entries = test::bundleEntries (bundle, "v2");
    for (const auto& e : GetParam().extra)
        entries.push_back (e);

    std::string reason;
    EXPECT_FALSE (receive (entries, reason));
    EXPECT_NE (reason.find (GetParam().reasonHas), std::string::npos) << reason;
    EXPECT_FALSE (root.path().getSiblingFile ("escaped").exists());
    EXPECT_FALSE (staging.getChildFile ("Later").exists());
}

INSTANTIATE_TEST_SUITE_P (Cases, RefusedStreams, ::testing::ValuesIn (refusedCases()),
                          [] (const auto& p) { return std::string (p.param.label); });

TEST_F (Receive, RefusesStreamsThatAreCutOffMissingTheirFolderOrTooLarge)
{
    std::string reason;

    // Cut off in the middle of a file's data.
    auto entries = test::bundleEntries (bundle, std::string (100000, 'x'));
    // The marker of 100000 characters makes file data far outweigh the 512-byte tar headers, so
    // half the archive's length falls inside data.
    const auto whole = test::makeTar (root / "whole.tar", entries);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    const auto cut = root / "cut.tar";
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    EXPECT_FALSE (receiveFrom (cut, reason));
    EXPECT_EQ (reason, "it is cut off or damaged");

    // Cut between two entries: the stream reads as whole but for its end.
    freshStaging();
    // The false leaves out the closing entry that makeTar otherwise adds; without it a stream
    // counts as cut off even when its last entry is complete.
    EXPECT_FALSE (receiveFrom (test::makeTar (root / "between.tar", test::bundleEntries (bundle, "v2"), false), reason));
    EXPECT_EQ (reason, "it is cut off or damaged");

    // Something after the end.
    freshStaging();
    auto after = test::bundleEntries (bundle, "v2");
    after.push_back ({ platform::bundleStreamEnd, K::file, 0644, {} });
    after.push_back ({ bundle + "/late", K::file, 0644, "x" });
    EXPECT_FALSE (receive (after, reason));
    EXPECT_EQ (reason, "it goes on after its end");

    // Not a tar stream at all.
    freshStaging();
    const auto noise = root / "noise.tar";
    // 17 characters 200 times make 3400 bytes, more than six tar blocks of 512, so there is a full
    // header to reject and not just a short read.
    ASSERT_TRUE (noise.replaceWithText (juce::String::repeatedString ("not a tar stream ", 200)));
    EXPECT_FALSE (receiveFrom (noise, reason));

    // The named bundle is not in it.
    freshStaging();
    // No entries, but the closing one is still written, so the stream is complete and the refusal
    // is about the bundle.
    EXPECT_FALSE (receive ({}, reason));
    EXPECT_EQ (reason, "it does not hold " + bundle);

    // Beyond the limits.
    freshStaging();
    // The limits are bytes, then number of entries. The text "binary v2" is 9 bytes and so over 8
    // by itself, while 1000 entries leave room.
    EXPECT_FALSE (receive (test::bundleEntries (bundle, "v2"), reason, { 8, 1000 }));
    EXPECT_EQ (reason, "it is larger than any plug-in may be");

    freshStaging();
    // Here 1 << 20 bytes are plenty, and the count of 3 is what the bundle exceeds.
    EXPECT_FALSE (receive (test::bundleEntries (bundle, "v2"), reason, { 1 << 20, 3 }));
    EXPECT_EQ (reason, "it holds more files than any plug-in may");
}
