/*
 * Runs the real application as a separate process and compares its output, exit status and the
 * files on disk with what --install-zip, --remove and --rollback should give. The fixture points
 * each run at a home and plug-in folder inside a temp folder, which starts without installed
 * products. A table covers refusals that print one line, while the other tests build archives, run
 * the application on them and look at what was placed. A derived fixture adds versioned installs
 * for the roll back tests.
 */
#include "catalog/Product.h"
#include "install/Installed.h"
#include "platform/InstanceLock.h"
#include "support/AppRunner.h"
#include "support/Namespace.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The real binary with a user and a redirected plug-in folder of the test's own.
struct CommandLine : ::testing::Test
{
    test::TempFolder root { "zav-cli" };
    juce::File home = root / "home", config = root / "config";
    // Kept one level down because Components and installed.json appear beside it in plugins, and
    // they too must stay inside the temp folder.
    juce::File vst3 = root / "plugins/VST3";
    const Product& spaced = products().getReference (0);
    test::AppRun app;

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        app.environment = test::AppRun::ownUser (home, root.path());
        // DISPLAY is given without a value, so a run that falls through to window mode ends with a
        // message instead of opening a window.
        app.environment.addArray ({ "ZAV_VST3_DIR=" + vst3.getFullPathName(), "DISPLAY" });
        ASSERT_TRUE (spaced.name.containsChar (' '));
    }

    juce::File placed (const Product& p) const { return vst3.getChildFile (p.name + ".vst3"); }
};

struct LineCase
{
    const char* label;
    // GoogleTest finds this through the argument's type and prints the label for a failing case
    // instead of the struct's raw bytes.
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
    // The name is put in after the arguments are split, so PRODUCT stays one list element although
    // the name has a blank.
    for (auto* a : GetParam().args)
        args.add (juce::String (a).replace ("PRODUCT", spaced.name).replace ("ID", spaced.id));

    const auto r = app.run (args);

    ASSERT_TRUE (r.exited);
    EXPECT_EQ (r.output, juce::String (GetParam().expectedLine).replace ("PRODUCT", spaced.name));
    EXPECT_EQ (r.exitCode, GetParam().exitCode);
    EXPECT_FALSE (vst3.exists()) << "nothing is installed";
}

// The rows also fix the order of the checks. In install_extra_word the last word is taken as the
// product, and it is reported although a.zip was never made either, so the product is looked up
// before the archive. The labels become test names, so they must be unique and use just letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Cases, ResultLines, ::testing::Values (
    LineCase { "unknown_product",     { "--remove", "Nothing Like It" },           "FAILED unknown product Nothing Like It\n", 1 },
    LineCase { "name_case_differs",   { "--remove", "velvet drift" },              "FAILED unknown product velvet drift\n", 1 },
    LineCase { "install_two_tokens",  { "--install-zip", "PRODUCT" },
        "FAILED Give the installer archive and then the product name after --install-zip.\n", 1 },
    LineCase { "install_extra_word",  { "--install-zip", "a.zip", "PRODUCT", "extra" }, "FAILED unknown product extra\n", 1 },
    LineCase { "missing_archive",     { "--install-zip", "/nonexistent/a.zip", "PRODUCT" },
        "FAILED There is no installer archive at /nonexistent/a.zip.\n", 1 },
    LineCase { "rollback_unknown",    { "--rollback", "Nothing Like It" },         "FAILED unknown product Nothing Like It\n", 1 },
    LineCase { "rollback_extra_word", { "--rollback", "now", "PRODUCT" },          "FAILED Give only the product name after --rollback.\n", 1 },
    LineCase { "rollback_not_installed", { "--rollback", "PRODUCT" },
        "FAILED PRODUCT is not installed, so there is nothing to roll back.\n", 1 }),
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
    // The blank after OK stays when there is no sentence to tell; a plug-in that will not load
    // gets its sentence in that place.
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
    // The first word after the script becomes $0, here the folder to enter, and the rest, the
    // application with its arguments, becomes "$@". exec replaces the shell, so the exit status is
    // the application's own.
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
    // Held by the test process until the end of the test. The path must be the one the application
    // locks, or the install would simply succeed; the archive below is a good one, so that the
    // lock is the sole reason to refuse.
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
        // An empty standard output tells window mode from a refused command, which prints its
        // FAILED line there.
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
    // The script's $0 is the file into which Xvfb writes its display number once it is ready, and
    // "$@" is the timeout command with the application. The wait for that file is at most 600
    // rounds of 0.05 s, about 30 s. timeout gives status 124 when its 60 s run out, which is how a
    // window that stayed open would show.
    run.prefix = { "unshare", "--mount", "--net", "--propagation", "private", "/bin/sh", "-c", script,
                   (root / "display-ready").getFullPathName(), "timeout", "60" };

    const auto r = run.run ({});
    // "served" proves that display :0 answered; without it, the application's refusal would say
    // nothing about whether it tries :0 by itself.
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
    // The load check comes on top of a finished install: it adds the loader's reason after OK and
    // leaves the exit status at 0.
    EXPECT_EQ (r.output, "OK " + spaced.name + " installed, but it will not load on this computer: undefined symbol: zavSymbolNobodyProvides.\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (test::binaryText (placed (spaced).getChildFile (test::bundleBinary (spaced.name))), "binary v1") << "the install itself stands";
}

// Root's check gives root up, here for nobody, who may not enter the folder
// root installed into: the plug-in may load well, so no sentence says it will not.
TEST_F (CommandLine, PluginTheCheckingUserMayNotReadIsToldAsNotChecked)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives itself up to another user for the check";

    const auto zip = test::makeInstaller (root / "work", spaced.name, false);
    const auto closed = vst3.getParentDirectory();
    ASSERT_TRUE (closed.createDirectory());
    // Mode 0700 lets only the owner, root here, pass through this folder, so another user cannot
    // reach the bundle below it whatever the bundle's own mode. The folder is made before the run
    // so that it already has this mode when the check happens.
    ASSERT_EQ (::chmod (closed.getFullPathName().toRawUTF8(), 0700), 0);

    const auto r = app.run ({ "--install-zip", zip.getFullPathName(), spaced.name });
    EXPECT_EQ (r.output, "OK " + spaced.name + " installed, but it could not be checked whether it loads: the checking user may not read it.\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 0);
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
    // Unlike a plug-in with a missing symbol, which stays installed, a binary for another machine
    // must leave no bundle behind.
    EXPECT_FALSE (placed (spaced).exists());
}

// Two versions installed from archives, then back one: the real binary each time.
struct RollBack : CommandLine
{
    juce::File kept = config.getChildFile ("REZ EVIRA/kept");

    void install (const juce::String& version)
    {
        const auto zip = test::versionedInstaller (root.path(), spaced.name, version);
        const auto r = app.run ({ "--install-zip", zip.getFullPathName(), spaced.name });
        // A fatal assertion leaves just this helper, not the test that called it, so the tests
        // check the placed marker themselves afterwards.
        ASSERT_EQ (r.output, "OK \n") << r.errorOutput;
    }

    juce::String placedMarker() const
    {
        return test::binaryText (placed (spaced).getChildFile (test::bundleBinary (spaced.name)));
    }

    juce::File earlierArchive() const
    {
        const auto record = juce::JSON::parse (kept.getChildFile ("kept.json").loadFileAsString());
        // The record maps product id to "earlier" to "file", a name inside the kept folder. If an
        // entry is missing the name is empty and the result is the folder itself, which the
        // caller's existsAsFile() check catches.
        return kept.getChildFile (record[juce::Identifier (spaced.id)]["earlier"]["file"].toString());
    }
};

TEST_F (RollBack, GoesBackOneVersionPlacedAndRecorded)
{
    install ("1.0.0");
    install ("1.1.0");
    ASSERT_EQ (placedMarker(), "binary 1.1.0");

    const auto r = app.run ({ "--rollback", spaced.name });
    EXPECT_EQ (r.output, "OK " + spaced.name + " rolled back to 1.0.0.\n") << r.errorOutput;
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (placedMarker(), "binary 1.0.0");
    EXPECT_EQ (juce::JSON::parse ((root / "plugins/installed.json").loadFileAsString())[juce::Identifier (spaced.id)].toString(), "1.0.0");
    EXPECT_EQ (test::modeOf (kept), 0700) << "the user's installs are the user's alone";

    // After 1.0.0 and 1.1.0, the first roll back uses up the one earlier version. The 1.1.0 it
    // left does not become a version to go back to, so a second call cannot switch forward again.
    const auto again = app.run ({ "--rollback", spaced.name });
    EXPECT_EQ (again.output, "FAILED There is no earlier version of " + spaced.name + " to roll back to.\n");
    EXPECT_EQ (placedMarker(), "binary 1.0.0");
}

TEST_F (RollBack, KeptArchiveChangedOnDiskIsRefusedAndNothingChanges)
{
    install ("1.0.0");
    install ("1.1.0");
    const auto changed = earlierArchive();
    ASSERT_TRUE (changed.existsAsFile());
    // The replacement is a well-formed installer of the same product, so the refusal must come
    // from noticing the change, not from a broken archive.
    ASSERT_TRUE (test::versionedInstaller (root.path(), spaced.name, "0.1.0").copyFileTo (changed));

    const auto r = app.run ({ "--rollback", spaced.name });
    EXPECT_EQ (r.output, "FAILED The kept installer of " + spaced.name
                         + " 1.0.0 has changed since it was kept, so it was not used. Nothing was changed.\n");
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (placedMarker(), "binary 1.1.0");
    // Installs from the command line write no installed.json but a roll back does, so its absence
    // shows that the refused one recorded nothing.
    EXPECT_FALSE ((root / "plugins/installed.json").exists());
}

TEST_F (RollBack, WithoutAnEarlierVersionSaysSo)
{
    // A single install is the current version, not an earlier one, so there is nothing to go back
    // to and the placed bundle must stay.
    install ("1.0.0");

    const auto r = app.run ({ "--rollback", spaced.name });
    EXPECT_EQ (r.output, "FAILED There is no earlier version of " + spaced.name + " to roll back to.\n");
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (placedMarker(), "binary 1.0.0");
}
