#include "platform/Subprocess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
    struct Asker
    {
        const char* label;
        juce::StringArray environment;   // set for the check, beside the cleared variables
    };

    // Started by root, the check must open the plug-in as somebody else,
    // whoever root says asked for it, and whatever that says.
    const Asker askers[] = {
        { "nobody asked", {} },
        { "a sudo user", { "SUDO_UID=65534", "SUDO_GID=65534" } },
        { "a pkexec user", { "PKEXEC_UID=65534" } },
        { "sudo naming root", { "SUDO_UID=0", "SUDO_GID=0" } },
        { "a forged number", { "SUDO_UID=0x1", "SUDO_GID=0", "PKEXEC_UID=0;1" } },
    };
}

TEST (LoadCheck, NeverOpensAPluginAsRoot)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can show that the check gives root up";

    test::TempFolder folder { "zav-load-check" };
    const auto plugin = folder / "RootRefusing.so";
    ASSERT_TRUE (juce::File (ZAV_ROOT_REFUSING_PLUGIN_PATH).copyFileTo (plugin));

    for (const auto& asker : askers)
    {
        juce::StringArray args { "env", "-u", "SUDO_UID", "-u", "SUDO_GID", "-u", "PKEXEC_UID" };
        args.addArray (asker.environment);
        args.addArray ({ ZAV_LOAD_CHECK_PATH, plugin.getFullPathName() });

        const auto run = platform::runProcess (args, { true, 60000 });
        EXPECT_EQ (run.output, "loaded\n") << asker.label;
        EXPECT_TRUE (run.succeeded()) << asker.label;
    }
}

// The application names a binary by its absolute path; anything starting
// with "-" is an option, never a plug-in to open.
TEST (LoadCheck, AnswersHelpAndRefusesAnOptionOrABareName)
{
    const auto help = platform::runProcess ({ ZAV_LOAD_CHECK_PATH, "--help" });
    EXPECT_TRUE (help.succeeded()) << help.output << help.errorOutput;
    EXPECT_TRUE (help.output.startsWith ("Usage: zav-load-check BINARY\n")) << help.output;

    const auto unknown = platform::runProcess ({ ZAV_LOAD_CHECK_PATH, "--frobnicate" });
    EXPECT_TRUE (unknown.exited);
    EXPECT_EQ (unknown.exitCode, 2);
    EXPECT_EQ (unknown.output, "");
    EXPECT_TRUE (unknown.errorOutput.startsWith ("zav-load-check has no option --frobnicate.\nUsage: zav-load-check BINARY\n")) << unknown.errorOutput;

    // A bare name is never looked up among the system's libraries.
    const auto bare = platform::runProcess ({ ZAV_LOAD_CHECK_PATH, "libm.so.6" });
    EXPECT_EQ (bare.exitCode, 2) << bare.output;
    EXPECT_EQ (bare.errorOutput, "zav-load-check takes the binary's absolute path, not libm.so.6.\n");
}
