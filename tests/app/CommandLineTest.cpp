#include "catalog/Product.h"
#include "install/Installed.h"
#include "platform/InstanceLock.h"
#include "support/AppRunner.h"
#include "support/Namespace.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

namespace
{
// The real binary with a user and a redirected plug-in folder of the test's own.
struct CommandLine : ::testing::Test
{
    test::TempFolder root { "zav-cli" };
    juce::File home = root / "home", config = root / "config";
    juce::File vst3 = root / "plugins/VST3";
    const Product& spaced = products().getReference (0);
    test::AppRun app;

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        app.environment = test::AppRun::ownUser (home, root.path());
        app.environment.addArray ({ "ZAV_VST3_DIR=" + vst3.getFullPathName(), "DISPLAY" });
        ASSERT_TRUE (spaced.name.containsChar (' '));
    }

    juce::File placed (const Product& p) const { return vst3.getChildFile (p.name + ".vst3"); }
};

struct LineCase
{
    const char* label;
    friend void PrintTo (const LineCase& c, std::ostream* os) { *os << c.label; }
    std::vector<const char*> args;   // PRODUCT stands for the product name with a blank
    const char* expectedLine;
    int exitCode;
};

class ResultLines : public CommandLine, public ::testing::WithParamInterface<LineCase> {};
}

TEST_P (ResultLines, PrintOneExactLineAndExitStatus)
{
    juce::StringArray args;
    for (auto* a : GetParam().args)
        args.add (juce::String (a).replace ("PRODUCT", spaced.name).replace ("ID", spaced.id));

    const auto r = app.run (args);

    ASSERT_TRUE (r.exited);
    EXPECT_EQ (r.output, juce::String (GetParam().expectedLine).replace ("PRODUCT", spaced.name));
    EXPECT_EQ (r.exitCode, GetParam().exitCode);
    EXPECT_FALSE (vst3.exists()) << "nothing is installed";
}

INSTANTIATE_TEST_SUITE_P (Cases, ResultLines, ::testing::Values (
    LineCase { "unknown_product",     { "--remove", "Nothing Like It" },           "FAILED unknown product Nothing Like It\n", 1 },
    LineCase { "name_case_differs",   { "--remove", "velvet drift" },              "FAILED unknown product velvet drift\n", 1 },
    LineCase { "install_two_tokens",  { "--install-zip", "PRODUCT" },
        "FAILED Give the installer archive and then the product name after --install-zip.\n", 1 },
    LineCase { "install_extra_word",  { "--install-zip", "a.zip", "PRODUCT", "extra" }, "FAILED unknown product extra\n", 1 },
    LineCase { "missing_archive",     { "--install-zip", "/nonexistent/a.zip", "PRODUCT" },
        "FAILED There is no installer archive at /nonexistent/a.zip.\n", 1 }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST_F (CommandLine, IdGivenInsteadOfNameIsUnknown)
{
    const auto r = app.run ({ "--remove", spaced.id });
    EXPECT_EQ (r.output, "FAILED unknown product " + spaced.id + "\n");
    EXPECT_EQ (r.exitCode, 1);
}

TEST_F (CommandLine, InstallFromAQuotedPathWithBlanksThenRemove)
{
    const auto folder = root / "my downloads";
    folder.createDirectory();
    const auto zip = test::makeInstaller (folder, spaced.name, true);

    const auto installed = app.run ({ "--install-zip", zip.getFullPathName(), spaced.name });
    EXPECT_EQ (installed.output, "OK \n") << installed.errorOutput;
    EXPECT_EQ (installed.exitCode, 0);
    EXPECT_TRUE (placed (spaced).getChildFile (test::bundleBinary (spaced.name)).existsAsFile());
    EXPECT_TRUE ((root / "plugins/Components").getChildFile (spaced.name + ".component").isDirectory());
    EXPECT_FALSE ((root / "plugins/installed.json").exists()) << "a command-line install records no version";

    const auto removed = app.run ({ "--remove", spaced.name });
    EXPECT_EQ (removed.output, "OK \n");
    EXPECT_EQ (removed.exitCode, 0);
    EXPECT_FALSE (placed (spaced).exists());
    EXPECT_FALSE ((root / "plugins/Components").getChildFile (spaced.name + ".component").exists());
}

TEST_F (CommandLine, RelativeArchivePathIsTakenFromTheWorkingFolder)
{
    const auto zip = test::makeInstaller (root.path(), spaced.name, false);
    app.prefix = { "/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", root.path().getFullPathName() };

    const auto r = app.run ({ "--install-zip", zip.getFileName(), spaced.name });
    EXPECT_EQ (r.output, "OK \n");
    EXPECT_TRUE (placed (spaced).isDirectory());
}

TEST_F (CommandLine, BrokenArchivePrintsTheSentence)
{
    const auto zip = root / "broken.zip";
    test::writeFile (zip, "no archive here");

    const auto r = app.run ({ "--install-zip", zip.getFullPathName(), spaced.name });
    EXPECT_EQ (r.output, "FAILED The installer package is incomplete.\n");
    EXPECT_EQ (r.exitCode, 1);
}

TEST_F (CommandLine, RefusesWhileAnotherInstanceRuns)
{
    platform::InstanceLock other (config.getChildFile ("REZ EVIRA/instance.lock"));
    ASSERT_EQ (other.tryAcquire(), platform::InstanceLock::Outcome::acquired);

    const auto zip = test::makeInstaller (root.path(), spaced.name, false);
    const auto r = app.run ({ "--install-zip", zip.getFullPathName(), spaced.name });

    EXPECT_EQ (r.output, "FAILED REZ EVIRA Zuviver is already running. Close it and try again.\n");
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_FALSE (vst3.exists());
}

TEST_F (CommandLine, OptionThatIsNotFirstOrHasNothingAfterItIsNoCommand)
{
    for (auto args : { juce::StringArray { "--remove" }, juce::StringArray { "x", "--remove", spaced.name } })
    {
        // Window mode, here without a display.
        const auto r = app.run (args);
        EXPECT_TRUE (r.output.isEmpty()) << r.output;
        EXPECT_EQ (r.errorOutput, "REZ EVIRA Zuviver needs a display to open its window.\n");
        EXPECT_TRUE (r.exited);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_FALSE (vst3.exists());
    }
}

TEST_F (CommandLine, WindowModeWithoutDisplayOpensNoneWhileDisplayZeroIsServed)
{
    if (! test::canUseMountNamespace() || ! juce::File ("/usr/bin/Xvfb").existsAsFile() || ! juce::File ("/usr/bin/xdpyinfo").existsAsFile())
        GTEST_SKIP() << "needs root, Xvfb and xdpyinfo, to serve display :0 in namespaces of the test's own";

    // Display :0 served in a network and mount namespace of the test's own,
    // seen by the application and by nothing else on the machine. Without
    // DISPLAY, a window opened there would stay until the time limit.
    const juce::String script = R"(ready=$0
[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
mount -t tmpfs tmpfs /tmp/.X11-unix || exit 90
Xvfb :0 -nolock -nolisten tcp -displayfd 3 3>"$ready" 2>/dev/null &
server=$!
i=0; while [ ! -s "$ready" ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done
DISPLAY=:0 xdpyinfo > /dev/null 2>&1 && echo served
"$@"; status=$?
kill $server
echo "status $status")";

    auto run = app;
    run.prefix = { "unshare", "--mount", "--net", "--propagation", "private", "/bin/sh", "-c", script,
                   (root / "display-ready").getFullPathName(), "timeout", "60" };

    const auto r = run.run ({});
    EXPECT_EQ (r.output, "served\nstatus 1\n") << "124: a window was opened on :0";
    EXPECT_EQ (r.errorOutput, "REZ EVIRA Zuviver needs a display to open its window.\n");
}

TEST_F (CommandLine, PluginThatWillNotLoadIsInstalledAndToldWithItsReason)
{
    const auto zip = test::zipOf (root.path(), [&] (const juce::File& content)
    {
        test::makeBundle (content.getChildFile (spaced.name + ".vst3"));
        test::writePluginBinary (content.getChildFile (spaced.name + ".vst3/" + test::bundleBinary (spaced.name)), test::unloadablePlugin(), "v1");
    });

    const auto r = app.run ({ "--install-zip", zip.getFullPathName(), spaced.name });
    EXPECT_EQ (r.output, "OK " + spaced.name + " installed, but it will not load on this computer: undefined symbol: zavSymbolNobodyProvides.\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (test::binaryText (placed (spaced).getChildFile (test::bundleBinary (spaced.name))), "binary v1") << "the install itself stands";
}

TEST_F (CommandLine, PluginForAnotherMachineIsRefusedAndNothingPlaced)
{
    const auto zip = test::zipOf (root.path(), [&] (const juce::File& content)
    {
        test::makeBundle (content.getChildFile (spaced.name + ".vst3"));
        test::writePluginBinary (content.getChildFile (spaced.name + ".vst3/" + test::bundleBinary (spaced.name)), test::foreignPlugin (root / "work"), "v1");
    });

    const auto r = app.run ({ "--install-zip", zip.getFullPathName(), spaced.name });
    EXPECT_EQ (r.output, "FAILED This plug-in has no version for this computer.\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_FALSE (placed (spaced).exists());
}
