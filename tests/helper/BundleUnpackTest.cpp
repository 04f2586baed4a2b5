/*
 * Exercises the helper's two steps with an archive inside the test process: takeInArchive, which
 * receives it from a pipe, and unpackTops, which rebuilds chosen top-level folders in a staging
 * folder. The Unpack fixture crafts archives entry by entry and hands both sides over as
 * descriptors. Refused archives are checked by their reason as well as by the result, because the
 * reason tells which rule caught them. Tests that unpack several times empty the staging folder in
 * between.
 */
#include "ArchiveIntake.h"
#include "BundleUnpack.h"
#include "Fd.h"
#include "support/CraftedZip.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What the helper takes in and unpacks from an archive, in process: the
// folders are temporary folders of the test, which runs as root as the helper does.
namespace
{
using K = test::CraftedEntry::Kind;
const std::string bundle = "Velvet Drift.vst3";

// Archives are written beside the staging folder, not into it, so counting what staging holds
// counts what was unpacked.
struct Unpack : ::testing::Test
{
    test::TempFolder root { "zav-unpack" };
    juce::File staging = root / "staging";

    void SetUp() override
    {
        // Skipping in SetUp keeps the test's body from running too.
        if (::geteuid() != 0)
            GTEST_SKIP() << "the helper makes everything root's, so it runs as root";

        ASSERT_TRUE (staging.createDirectory());
    }

    bool unpack (const std::vector<test::CraftedEntry>& entries, std::string& reason, UnpackLimits limits = {})
    {
        return unpackFrom (test::makeCraftedZip (root / "archive.zip", entries), reason, limits);
    }

    bool unpackFrom (const juce::File& zip, std::string& reason, UnpackLimits limits = {})
    {
        const Fd archive (::open (zip.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        const Fd folder (::open (staging.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Each pair gives the folder's name in the archive and the name it gets in staging; here
        // they are the same.
        return unpackTops (archive.get(), folder.get(), { { bundle, bundle } }, limits, reason);
    }

    // Call this between two attempts in one test, so that what a refused archive left behind can't
    // affect the next.
    void freshStaging()
    {
        staging.deleteRecursively();
        ASSERT_TRUE (staging.createDirectory());
    }

    // Looks at a link itself, not its target. The mask drops the file type but keeps setuid,
    // setgid and sticky, so 0100644 gives 0644. As info starts zeroed, a missing path gives 0.
    static int modeOf (const juce::File& f)
    {
        struct stat info {};
        ::lstat (f.getFullPathName().toRawUTF8(), &info);
        return (int) (info.st_mode & 07777);
    }
};

// `extra` is added to a good bundle, and `reasonHas` is a piece of the reason expected, not all of
// it.
struct RefusedCase
{
    const char* label;
    std::vector<test::CraftedEntry> extra;
    const char* reasonHas;
};

std::vector<RefusedCase> refusedCases()
{
    // Some cases lean on what test::bundleEntries puts in: "name_twice" and "below_a_file" need
    // the file Contents/marker.txt, and "through_a_link" needs the link Contents/current. Renaming
    // those there would leave these cases testing something else.
    return {
        { "absolute_name",     { { "/" + bundle + "/x", K::file, 0644, "x" } },                        "leads out" },
        { "dot_dot",           { { bundle + "/../escaped", K::file, 0644, "x" } },                    "leads out" },
        { "empty_part",        { { bundle + "//x", K::file, 0644, "x" } },                            "leads out" },
        { "line_break",        { { bundle + "/x\nThe plug-in was placed.", K::file, 0644, "x" } },    "not plain text" },
        { "escape",            { { bundle + "/\x1b[2Jx", K::file, 0644, "x" } },                      "not plain text" },
        { "broken_utf8",       { { bundle + "/bad\xc3name", K::file, 0644, "x" } },                   "not plain text" },
        { "device",            { { bundle + "/null", K::device, 0666, {} } },                         "device, pipe or socket" },
        { "setuid",            { { bundle + "/su", K::file, 04755, "x" } },                           "another user's rights" },
        { "setgid",            { { bundle + "/sg", K::file, 02755, "x" } },                           "another user's rights" },
        { "absolute_link",     { { bundle + "/out", K::link, 0777, "/etc" } },                        "link that leads out" },
        { "name_twice",        { { bundle + "/Contents/marker.txt", K::file, 0644, "again" } },       "twice" },
        { "through_a_link",    { { bundle + "/Contents/current/evil.so", K::file, 0755, "x" } },      "below a link" },
        { "below_a_file",      { { bundle + "/Contents/marker.txt/x", K::file, 0644, "x" } },         "below a link or a file" },
    };
}

// WithParamInterface adds GetParam() to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class RefusedArchives : public Unpack, public ::testing::WithParamInterface<RefusedCase> {};
}

// The archive's own modes are not kept: 0600 on a file comes out as 0644, and 0777 on a folder as
// 0755. Folders that the archive never lists are made with 0755 as well.
TEST_F (Unpack, RebuildsTheNamedBundleAsRootsWithFixedModesAndPassesOverTheRest)
{
    auto entries = test::bundleEntries (bundle, "v2");
    entries.push_back ({ bundle + "/Contents/odd-mode.txt", K::file, 0600, "private" });
    entries.push_back ({ bundle + "/Contents/Open", K::folder, 0777, {} });
    // A file whose folders the archive leaves out, as some writers do.
    entries.push_back ({ bundle + "/Contents/Resources/deep/preset.txt", K::file, 0644, "preset" });
    // Another top-level folder (an Audio Unit bundle, a read-me) stays in the archive.
    entries.push_back ({ "Velvet Drift.component/Contents/x", K::file, 0644, "au" });
    entries.push_back ({ "README.txt", K::file, 0644, "read me" });

    std::string reason;
    ASSERT_TRUE (unpack (entries, reason)) << reason;

    const auto placed = staging.getChildFile (bundle);
    EXPECT_EQ (modeOf (placed.getChildFile ("Contents/x86_64-linux/plugin.so")), 0755);
    EXPECT_EQ (modeOf (placed.getChildFile ("Contents/odd-mode.txt")), 0644);
    EXPECT_EQ (modeOf (placed.getChildFile ("Contents/Open")), 0755);
    EXPECT_EQ (modeOf (placed.getChildFile ("Contents/Resources/deep")), 0755);
    EXPECT_EQ (placed.getChildFile ("Contents/Resources/deep/preset.txt").loadFileAsString(), "preset");
    EXPECT_EQ (modeOf (placed), 0755);
    // Shows that the link stayed a link and that its target lies within the placed bundle.
    EXPECT_EQ (placed.getChildFile ("Contents/current").getLinkedTarget(), placed.getChildFile ("Contents/x86_64-linux"));
    // One child, the bundle: the component folder and README.txt were passed over without an
    // error.
    EXPECT_EQ (staging.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_P (RefusedArchives, NameTheirFault)
{
    auto entries = test::bundleEntries (bundle, "v2");
    for (const auto& e : GetParam().extra)
        entries.push_back (e);

    std::string reason;
    EXPECT_FALSE (unpack (entries, reason));
    EXPECT_NE (reason.find (GetParam().reasonHas), std::string::npos) << reason;
    // A name with a line break must not be quoted as it is, or the reason would spread over
    // several lines.
    EXPECT_EQ (reason.find ('\n'), std::string::npos) << reason;
    EXPECT_FALSE (root.path().getSiblingFile ("escaped").exists());
    EXPECT_FALSE (juce::File ("/etc/evil.so").exists());
}

INSTANTIATE_TEST_SUITE_P (Cases, RefusedArchives, ::testing::ValuesIn (refusedCases()),
                          [] (const auto& p) { return std::string (p.param.label); });

TEST_F (Unpack, RefusesArchivesThatAreDamagedMissingTheirFolderOrTooLarge)
{
    std::string reason;

    // Cut off: no central directory to read.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (test::makeCraftedZip (root / "whole.zip", test::bundleEntries (bundle, std::string (100000, 'x'))).loadFileAsData (bytes));
    const auto cut = root / "cut.zip";
    // A zip keeps its central directory at the end, so the first half of the bytes loses it.
    ASSERT_TRUE (cut.replaceWithData (bytes.getData(), bytes.getSize() / 2));
    EXPECT_FALSE (unpackFrom (cut, reason));
    EXPECT_FALSE (reason.empty());

    freshStaging();
    const auto noise = root / "noise.zip";
    ASSERT_TRUE (noise.replaceWithText (juce::String::repeatedString ("not an archive ", 200)));
    EXPECT_FALSE (unpackFrom (noise, reason));

    freshStaging();
    EXPECT_FALSE (unpack ({ { "Other.vst3/x", K::file, 0644, "x" } }, reason));
    EXPECT_EQ (reason, "it does not hold " + bundle);

    freshStaging();
    // The bundle's name is there, but as a plain file, so the reason differs from that of a
    // missing bundle.
    EXPECT_FALSE (unpack ({ { bundle, K::file, 0644, "x" } }, reason));
    EXPECT_EQ (reason, bundle + " is no folder");

    freshStaging();
    // The limits are bytes first, then files. 8 bytes with room for 1000 files can trip on size
    // alone; the next case, 1 << 30 bytes with 3 files, on the count alone.
    EXPECT_FALSE (unpack (test::bundleEntries (bundle, "v2"), reason, { 8, 1000 }));
    EXPECT_EQ (reason, "it is larger than any plug-in may be");

    freshStaging();
    EXPECT_FALSE (unpack (test::bundleEntries (bundle, "v2"), reason, { 1 << 30, 3 }));
    EXPECT_EQ (reason, "it holds more files than any plug-in may");
}

TEST_F (Unpack, TheApplicationOfAnImageIsFoundAloneAndTakenUnderItsOwnName)
{
    std::string reason;
    const auto one = test::makeCraftedZip (root / "one.zip", { { "Some Name.app/zuviver", K::file, 0755, "x" }, { "notes.txt", K::file, 0644, "x" } });
    const Fd archive (::open (one.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    // notes.txt does not count against "alone", since its name lacks the ending.
    EXPECT_EQ (onlyTopEndingIn (archive.get(), ".app", reason), "Some Name.app");

    const Fd folder (::open (staging.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The same descriptor is used a second time, so unpacking must not depend on where the search
    // before it stopped reading.
    ASSERT_TRUE (unpackTops (archive.get(), folder.get(), { { "Some Name.app", "REZ EVIRA Zuviver.app" } }, {}, reason)) << reason;
    EXPECT_TRUE (staging.getChildFile ("REZ EVIRA Zuviver.app/zuviver").existsAsFile());

    const auto two = test::makeCraftedZip (root / "two.zip", { { "A.app/x", K::file, 0644, "x" }, { "B.app/x", K::file, 0644, "x" } });
    const Fd both (::open (two.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    // With two matches neither is picked: the answer is empty and the reason says why.
    EXPECT_EQ (onlyTopEndingIn (both.get(), ".app", reason), "");
    EXPECT_EQ (reason, "it holds more than one application");
}

// The archive as the caller sends it: bounded in size and in time, whatever the caller does.
TEST_F (Unpack, AnArchiveTakenInIsBoundedInSizeAndTime)
{
    const Fd folder (::open (staging.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    // Writes the whole text into a pipe before anything reads from it. That works for these few
    // bytes; a text larger than the pipe's buffer would block here forever.
    const auto takeIn = [&] (const std::string& sent, std::uint64_t announced, IntakeLimits limits, std::string& digest, std::string& reason)
    {
        int ends[2];
        EXPECT_EQ (::pipe2 (ends, O_CLOEXEC), 0);
        const Fd reading (ends[0]);
        Fd writing (ends[1]);
        EXPECT_EQ (::write (writing.get(), sent.data(), sent.size()), (ssize_t) sent.size());
        // Closes the writing end so that the reader meets the end of the input. Left open, "ab"
        // announced as 3 bytes would look like a slow sender and not like one cut off.
        writing.reset();
        Fd archive;
        return takeInArchive (reading.get(), folder.get(), announced, limits, archive, digest, reason);
    };

    std::string digest, reason;
    ASSERT_TRUE (takeIn ("abc", 3, {}, digest, reason)) << reason;
    // The published SHA-256 of "abc".
    EXPECT_EQ (digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ (staging.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0) << "the archive has no name";

    // Four bytes against 3 announced, then two against 3: both directions are refused, each with
    // its own reason.
    EXPECT_FALSE (takeIn ("abcd", 3, {}, digest, reason));
    EXPECT_EQ (reason, "it is longer than announced");
    EXPECT_FALSE (takeIn ("ab", 3, {}, digest, reason));
    EXPECT_EQ (reason, "it is cut off");

    IntakeLimits small;
    // The announced 3 bytes are already above this limit of 2.
    small.maxBytes = 2;
    EXPECT_FALSE (takeIn ("abc", 3, small, digest, reason));
    EXPECT_EQ (reason, "it is larger than any plug-in may be");

    IntakeLimits noRoom;
    // Asks that 2^60 bytes stay free, more than the disk under the temporary folder can offer.
    noRoom.spareBytes = std::uint64_t (1) << 60;
    EXPECT_FALSE (takeIn ("abc", 3, noRoom, digest, reason));
    EXPECT_EQ (reason, "there is not enough free space for it");

    // One byte now and then, never silent for long: given up once its time is over.
    int ends[2];
    ASSERT_EQ (::pipe2 (ends, O_CLOEXEC), 0);
    // Both ends must outlive the thread. A write into a pipe whose reading end is closed raises
    // SIGPIPE, which would end the test program.
    const Fd reading (ends[0]), writing (ends[1]);
    std::atomic<bool> done { false };
    std::thread trickle ([&]
    {
        while (! done)
        {
            (void) ::write (writing.get(), "x", 1);
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    });

    IntakeLimits slow;
    // A byte every 50 ms never leaves a silence of 1000 ms, so the idle limit does not trip. At
    // some 20 bytes a second the 1048576 announced would take over 14 hours, so a limit on the
    // whole time has to end it.
    slow.idleLimitMs = 1000;
    slow.graceMs = 500;
    Fd archive;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE (takeInArchive (reading.get(), folder.get(), 1 << 20, slow, archive, digest, reason));
    // Must come before join(), which would otherwise wait for a loop that never ends.
    done = true;
    trickle.join();
    EXPECT_EQ (reason, "it arrived too slowly");
    // A wide bound, so that a busy machine does not fail the test.
    EXPECT_LT (std::chrono::steady_clock::now() - started, std::chrono::seconds (30));
}
