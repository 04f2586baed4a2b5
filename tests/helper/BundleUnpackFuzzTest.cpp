/*
 * Unpacks randomly changed copies of one good archive and inspects what reaches the disk. Each run
 * empties the staging folder, changes the original bytes, calls unpackTops and walks the result.
 * The walk does not depend on whether the archive was accepted, so what a refused one leaves
 * behind is judged by the same rules.
 */
#include "Fd.h"
#include "BundleUnpack.h"
#include "support/Fuzz.h"
#include "support/CraftedZip.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Damaged archives, as an unsigned placement may bring them: whatever the
// helper accepts lies inside its staging folder, root's, with none of the
// kinds it refuses.
TEST (BundleUnpackFuzz, DamagedArchivesLeaveNothingOutsideOrUnsafe)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the helper makes everything root's, so it runs as root";

    namespace fs = std::filesystem;
    using K = test::CraftedEntry::Kind;
    const std::string bundle = "Velvet Drift.vst3";

    test::TempFolder root { "zav-unpack-fuzz" };
    auto entries = test::bundleEntries (bundle, "fuzz");
    // Climbs with ".." but stays inside: from Contents, "../Contents" leads back to Contents. It
    // gives the mutations a link of this kind to work on.
    entries.push_back ({ bundle + "/Contents/up", K::link, 0777, "../Contents" });
    juce::MemoryBlock original;
    ASSERT_TRUE (test::makeCraftedZip (root / "original.zip", entries).loadFileAsData (original));

    const auto staging = root / "staging";
    const auto input = root / "input.zip";
    // A fixed seed, so that a failing run number means the same random numbers next time.
    juce::Random random (20261215);
    int accepted = 0;

    for (int run = 0; run < test::fuzzRuns(); ++run)
    {
        staging.deleteRecursively();
        ASSERT_TRUE (staging.createDirectory());
        const auto bytes = test::mutated (original, random);
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        const Fd in (::open (input.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
        const Fd folder (::open (staging.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string reason;
        // At most 16777216 bytes and 100 files, which keeps a run small whatever sizes a damaged
        // archive claims.
        const bool whole = unpackTops (in.get(), folder.get(), { { bundle, bundle } }, { 1 << 24, 100 }, reason);
        EXPECT_TRUE (whole || ! reason.empty()) << "run " << run;
        accepted += whole ? 1 : 0;

        const fs::path top (staging.getFullPathName().toStdString());
        std::error_code ec;

        for (fs::recursive_directory_iterator it (top, ec), end; it != end; it.increment (ec))
        {
            // lstat describes a link itself; stat would follow it and judge its target.
            struct stat info {};
            ASSERT_EQ (::lstat (it->path().c_str(), &info), 0);
            EXPECT_TRUE (S_ISDIR (info.st_mode) || S_ISREG (info.st_mode) || S_ISLNK (info.st_mode)) << it->path();
            EXPECT_EQ (info.st_mode & (S_ISUID | S_ISGID), 0u) << it->path();
            EXPECT_EQ (info.st_uid, 0u) << it->path();
            // The first part of the path below staging must be the bundle's name.
            EXPECT_EQ (*it->path().lexically_relative (top).begin(), bundle) << it->path();
        }

        // The three are original.zip, input.zip and the staging folder.
        ASSERT_EQ (root.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3) << "something landed beside the staging folder";

        if (HasFailure())
            break;
    }

    EXPECT_GT (accepted, 0) << "no mutation kept the archive whole, so nothing above was tried on accepted archives";
}
