/*
 * Runs the service package's command-line programs as child processes and checks their output,
 * their exit codes and that they leave no files behind. The parameterised fixture gives each test
 * a fresh temporary folder, and run() starts the program with that folder as its working
 * directory, so anything made by a relative name would show up there. A separate test without the
 * fixture covers an option of the publishing program that may not be combined with other
 * arguments.
 */
#include "platform/Subprocess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

// Every program of the service package answers --help and -h with its usage,
// and refuses an option it does not know, without making anything of it (a
// folder named "--help", say), in the folder it was started in.
namespace
{
struct Tool
{
    // Expected word for word in the usage line and in the refusal, and also used to name the test.
    const char* name;
    const char* path;
    juce::StringArray withUnknownOption;   // otherwise the arguments the program takes
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo (const Tool& tool, std::ostream* out) { *out << tool.name; }

struct ToolOptions : ::testing::TestWithParam<Tool>
{
    test::TempFolder folder { "zav-tool-options" };

    platform::ProcessResult run (const juce::StringArray& args) const
    {
        // The first word after the script becomes $0, here the folder, and the rest become "$@",
        // here the program and its arguments. The quotes keep paths with spaces whole, and exec
        // replaces the shell, so the exit code is the program's own.
        juce::StringArray command { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", folder.path().getFullPathName(), GetParam().path };
        command.addArray (args);
        return platform::runProcess (command);
    }

    // The space at the end makes the name match as a whole word, not as the start of a longer one.
    juce::String usageLine() const { return juce::String ("Usage: ") + GetParam().name + " "; }

    void expectNothingMade() const
    {
        EXPECT_EQ (folder.path().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
};
}

TEST_P (ToolOptions, HelpPrintsTheUsage)
{
    for (const juce::String option : { "--help", "-h" })
    {
        SCOPED_TRACE (option.toStdString());
        const auto r = run ({ option });
        EXPECT_TRUE (r.exited);
        EXPECT_EQ (r.exitCode, 0) << r.errorOutput;
        EXPECT_TRUE (r.output.startsWith (usageLine())) << r.output;
        EXPECT_EQ (r.errorOutput, "");
        expectNothingMade();
    }
}

TEST_P (ToolOptions, AnUnknownOptionIsRefusedWithASentenceAndTheUsage)
{
    const auto r = run (GetParam().withUnknownOption);
    EXPECT_TRUE (r.exited);
    EXPECT_EQ (r.exitCode, 2);
    EXPECT_EQ (r.output, "");

    const auto sentence = juce::String (GetParam().name) + " has no option --frobnicate.\n";
    // One comparison covers both parts, so the usage has to follow the sentence directly.
    EXPECT_TRUE (r.errorOutput.startsWith (sentence + usageLine())) << r.errorOutput;
    expectNothingMade();
}

// The unknown option stands first, last or between other arguments, so its place on the command
// line is covered as well.
INSTANTIATE_TEST_SUITE_P (ServicePackage, ToolOptions, ::testing::Values (
    Tool { "zav-service", ZAV_SERVICE_PATH, { "--frobnicate" } },
    Tool { "zav-make-demo-releases", ZAV_DEMO_RELEASES_PATH, { "--frobnicate" } },
    Tool { "zav-sign-release", ZAV_SIGN_RELEASE_PATH, { "--frobnicate", "key.pem" } },
    Tool { "zav-sign-keys", ZAV_SIGN_KEYS_PATH, { "keys.txt", "root.pem", "--frobnicate" } },
    Tool { "zav-publish-app", ZAV_PUBLISH_PATH, { "releases", "linux", "1.0.0", "--frobnicate", "https://rezevira.com" } }),
    [] (const ::testing::TestParamInfo<Tool>& tested)
    {
        // GoogleTest does not accept hyphens in test names, so "zav-sign-keys" becomes
        // "zavsignkeys".
        return juce::String (tested.param.name).removeCharacters ("-").toStdString();
    });

TEST (PublishAppOptions, ThePublicKeyOptionIsTakenOnlyAlone)
{
    test::TempFolder folder { "zav-tool-options" };
    const auto image = folder / "image.zip";
    test::writeFile (image, "image");

    const auto r = platform::runProcess ({ ZAV_PUBLISH_PATH, (folder / "releases").getFullPathName(), "linux", "1.0.0",
                                           image.getFullPathName(), "--public-key" });
    EXPECT_EQ (r.exitCode, 2) << r.output;
    EXPECT_TRUE (r.errorOutput.startsWith ("zav-publish-app takes --public-key alone, with the private key's file.\n")) << r.errorOutput;
    // The test never creates this folder, so its existence would mean that the program began to
    // publish before it refused.
    EXPECT_FALSE ((folder / "releases").exists());
}
