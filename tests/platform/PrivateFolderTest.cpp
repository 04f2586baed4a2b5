#include "platform/Locations.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

// Root copies from the private temporary folder: nobody else may be able to
// swap it, its parent, or any folder above them.
namespace
{
struct AboveCase
{
    const char* label;
    int mode;        // of the folder that holds the user's cache folder
    bool otherOwner; // that folder belongs to another user
    bool usable;
    friend void PrintTo (const AboveCase& c, std::ostream* os) { *os << c.label; }
};

class PrivateFolderAbove : public ::testing::TestWithParam<AboveCase> {};
}

TEST_P (PrivateFolderAbove, IsRefusedWhenAnotherUserCouldSwapIt)
{
    const auto& c = GetParam();
    test::IsolatedUser user;
    const auto above = user.root / "above";
    above.createDirectory();
    user.env.set ("XDG_CACHE_HOME", above.getChildFile ("cache").getFullPathName());

    ASSERT_EQ (::chmod (above.getFullPathName().toRawUTF8(), (mode_t) c.mode), 0);

    // Only a user with the right may give a folder away; the others cannot make this case.
    const auto other = ::geteuid() == 65534 ? (uid_t) 0 : (uid_t) 65534;

    if (c.otherOwner && ::chown (above.getFullPathName().toRawUTF8(), other, other) != 0)
        GTEST_SKIP() << "this user may not give a folder to another user (chown: " << std::strerror (errno) << ")";

    const auto folder = platform::privateTempFolder();
    EXPECT_EQ (folder != juce::File(), c.usable) << folder.getFullPathName();

    if (c.usable)
    {
        EXPECT_EQ (test::modeOf (folder), 0700);
        EXPECT_EQ (test::modeOf (folder.getParentDirectory()), 0700);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, PrivateFolderAbove, ::testing::Values (
    AboveCase { "own_folder",                 0755,  false, true },
    AboveCase { "writable_by_all_but_sticky", 01777, false, true },
    AboveCase { "writable_by_all",            0777,  false, false },
    AboveCase { "writable_by_the_group",      0775,  false, false },
    AboveCase { "another_users_folder",       0755,  true,  false }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (PrivateFolder, LinkedParentIsRefused)
{
    test::IsolatedUser user;
    const auto elsewhere = user.root / "elsewhere";
    elsewhere.createDirectory();
    user.cache.createDirectory();
    ASSERT_TRUE (elsewhere.createSymbolicLink (user.cache.getChildFile ("REZ EVIRA"), true));

    EXPECT_EQ (platform::privateTempFolder(), juce::File());
}
