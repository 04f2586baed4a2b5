#include "platform/mac/BundleLocation.h"
#include "platform/Subprocess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace platform::mac;

struct LocationCase
{
    const char* label;
    friend void PrintTo (const LocationCase& c, std::ostream* os) { *os << c.label; }
    const char* path;
    bool replaceable;
};

class MacLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P (MacLocation, AllowsOnlyAnAppOutsideImagesAndTranslocation)
{
    EXPECT_EQ (isReplaceablePath (GetParam().path), GetParam().replaceable);
}

INSTANTIATE_TEST_SUITE_P (Cases, MacLocation, ::testing::Values (
    LocationCase { "applications", "/Applications/REZ EVIRA Zuviver.app", true },
    LocationCase { "upper_case_extension", "/Users/ann/Apps/Zuviver.APP", true },
    LocationCase { "not_an_app", "/usr/local/bin/zuviver", false },
    LocationCase { "translocated", "/private/var/folders/x7/T/AppTranslocation/9F1C/d/REZ EVIRA Zuviver.app", false },
    LocationCase { "on_the_image", "/Volumes/REZ EVIRA Zuviver/REZ EVIRA Zuviver.app", false },
    LocationCase { "volumes_only_at_the_start", "/Users/ann/Volumes/Zuviver.app", true }),
    [] (const auto& p) { return std::string (p.param.label); });

// Its input at its end at once, the restart opens the bundle as one argument, quotes and all.
TEST (MacRestart, OpensTheBundleOnceItsInputHasEnded)
{
    test::TempFolder folder;
    const auto bundle = folder / "Ann's \"Zuviver\".app";
    bundle.createDirectory();
    test::ScopedEnvironment env;
    env.set ("ZAV_OPEN_RECORD", (folder / "opened").getFullPathName());

    const Tools tools { juce::File (ZAV_TEST_SOURCE_DIR "/support/mac-tools") };
    const auto command = restartCommand (tools, bundle);

    EXPECT_EQ (command[0], "/bin/sh");
    EXPECT_TRUE (platform::runProcess (command).succeeded());
    EXPECT_EQ ((folder / "opened").loadFileAsString(), bundle.getFullPathName() + "\n");
}
}
