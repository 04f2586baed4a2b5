/*
 * Checks the table of macOS folders built for a given home folder, and the fixed names used for
 * releases and plug-in roots. Only paths are compared, so the home folder needn't exist.
 */
#include "platform/mac/MacFolders.h"

#include <gtest/gtest.h>

namespace
{
using namespace platform::mac;

struct FolderCase
{
    const char* label;
    friend void PrintTo (const FolderCase& c, std::ostream* os) { *os << c.label; }
    // A pointer to a member, so that one test body can read whichever folder a case names.
    juce::File Folders::* folder;
    const char* path;
};

class MacFolderTable : public ::testing::TestWithParam<FolderCase> {};

TEST_P (MacFolderTable, LiesWhereMacOSKeepsIt)
{
    // The apostrophe and the blank must come through unchanged.
    const auto folders = foldersFor (juce::File ("/Users/O'Hara Lee"));
    EXPECT_EQ ((folders.*(GetParam().folder)).getFullPathName(), juce::String::fromUTF8 (GetParam().path));
}

// The two system folders don't depend on the home folder; the others lie below it, and temp lies
// inside tempParent.
INSTANTIATE_TEST_SUITE_P (Cases, MacFolderTable, ::testing::Values (
    FolderCase { "system_vst3", &Folders::systemVst3, "/Library/Audio/Plug-Ins/VST3" },
    FolderCase { "system_au",   &Folders::systemAu,   "/Library/Audio/Plug-Ins/Components" },
    FolderCase { "user_vst3",   &Folders::userVst3,   "/Users/O'Hara Lee/Library/Audio/Plug-Ins/VST3" },
    FolderCase { "user_au",     &Folders::userAu,     "/Users/O'Hara Lee/Library/Audio/Plug-Ins/Components" },
    FolderCase { "user_data",   &Folders::userData,   "/Users/O'Hara Lee/Library/Application Support" },
    FolderCase { "temp_parent", &Folders::tempParent, "/Users/O'Hara Lee/Library/Caches/REZ EVIRA" },
    FolderCase { "temp",        &Folders::temp,       "/Users/O'Hara Lee/Library/Caches/REZ EVIRA/tmp" }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (MacNames, ReleasesAreFiledUnderMacAndTheSystemRootIsLibrary)
{
    EXPECT_EQ (releaseWord(), "mac");
    EXPECT_EQ (systemPluginRoot(), "/Library/Audio/Plug-Ins");
    EXPECT_EQ (userPluginRoot(), "~/Library/Audio/Plug-Ins");
}
}
