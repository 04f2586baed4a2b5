#include "catalog/Product.h"
#include "platform/Subprocess.h"
#include "platform/posix/LoadCheck.h"
#include "support/AppRunner.h"
#include "support/TempFolder.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

namespace
{
    const juce::File loadCheck { ZAV_LOAD_CHECK_PATH };

    // A plug-in binary copied where the checking user (nobody, when the test
    // runs as root) may read it, with the given mode.
    juce::File pluginIn (const test::TempFolder& folder, const char* builtPath, int mode = 0755)
    {
        const auto plugin = folder / juce::File (builtPath).getFileName();
        EXPECT_TRUE (juce::File (builtPath).copyFileTo (plugin));
        EXPECT_EQ (::chmod (plugin.getFullPathName().toRawUTF8(), (mode_t) mode), 0);
        return plugin;
    }

    // An empty file anybody may write, for the report of a plug-in that runs as nobody.
    juce::File reportIn (const test::TempFolder& folder)
    {
        const auto report = folder / "report.txt";
        test::writeFile (report, {}, 0666);
        return report;
    }

    // The process the lingering plug-in reported is gone and reaped: not even a zombie is left.
    void expectGone (const juce::File& report)
    {
        const auto grandchild = report.loadFileAsString().getIntValue();
        ASSERT_GT (grandchild, 0) << "the plug-in started its process";

        const bool gone = ::kill (grandchild, 0) != 0 && errno == ESRCH;
        EXPECT_TRUE (gone) << "process " << grandchild << " still runs";

        if (! gone)
            ::kill (grandchild, SIGKILL);
    }

    long peakMemoryKb()
    {
        rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    // Runs `command` as the leader of a new session whose controlling
    // terminal is a fresh pseudo-terminal, as from a shell in a terminal
    // window; what it wrote to the terminal once it and everything holding
    // the terminal have ended.
    juce::String runInTerminal (const juce::StringArray& command)
    {
        const int master = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = {};

        if (master < 0 || ::grantpt (master) != 0 || ::unlockpt (master) != 0 || ::ptsname_r (master, name, sizeof (name)) != 0)
        {
            ADD_FAILURE() << "no pseudo-terminal";
            return {};
        }

        // setsid --ctty makes the terminal on its standard input the new session's.
        juce::StringArray args { "setsid", "--ctty", "--wait" };
        args.addArray (command);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.toRawUTF8()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, name, O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_adddup2 (&actions, 0, 1);
        posix_spawn_file_actions_adddup2 (&actions, 0, 2);
        pid_t child = 0;
        const bool started = ::posix_spawnp (&child, "setsid", &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);

        juce::MemoryOutputStream written;

        // The master reads end of file (EIO) once no process holds the terminal any more.
        for (const auto deadline = juce::Time::getMillisecondCounter() + 60000; started && juce::Time::getMillisecondCounter() < deadline;)
        {
            pollfd ready { master, POLLIN, 0 };

            if (::poll (&ready, 1, 1000) <= 0)
                continue;

            char buffer[4096];
            const auto n = ::read (master, buffer, sizeof (buffer));

            if (n <= 0)
                break;

            written.write (buffer, (size_t) n);
        }

        if (started)
            ::waitpid (child, nullptr, 0);

        ::close (master);
        return written.toString();
    }
}

// Started from a terminal, by root say, the application must not hand that
// terminal to a plug-in: one that pushes a command into it with TIOCSTI
// has the shell run it, as root, once the application has ended.
TEST (LoadCheck, APluginReachesNoTerminalTheApplicationRunsIn)
{
    if (! test::haveZipTool())
        GTEST_SKIP() << "the zip tool is needed to make archives";

    test::TempFolder root { "zav-load-terminal" };
    const auto report = reportIn (root);
    const auto& product = products().getReference (0);
    const auto zip = test::zipOf (root.path(), [&] (const juce::File& content)
    {
        test::makeBundle (content.getChildFile (product.name + ".vst3"));
        test::writePluginBinary (content.getChildFile (product.name + ".vst3/" + test::bundleBinary (product.name)),
                                 juce::File (ZAV_TERMINAL_PLUGIN_PATH), "v1");
    });

    test::AppRun app;
    app.environment = test::AppRun::ownUser (root / "home", root.path());
    app.environment.addArray ({ "ZAV_VST3_DIR=" + (root / "plugins/VST3").getFullPathName(),
                                "ZAV_TEST_PLUGIN_REPORT=" + report.getFullPathName() });

    // The terminal echoes what is pushed into it, so a pushed key shows here too.
    EXPECT_EQ (runInTerminal (app.command ({ "--install-zip", zip.getFullPathName(), product.name })), juce::String ("OK \r\n"));
    EXPECT_EQ (report.loadFileAsString(), juce::String ("controlling terminal 0\n/dev/tty refused\nTIOCSTI refused\n"));
}

// Whatever a plug-in starts while it loads ends with the check, also a
// process in a session of its own, whether the load ends or runs out of time.
TEST (LoadCheck, EndsEveryProcessAPluginStarted)
{
    using platform::LoadCheck;
    struct Case { const char* label; bool hangs; LoadCheck result; const char* reason; };
    const Case cases[] = {
        { "once it has loaded", false, LoadCheck::loads, "" },
        { "when it never finishes loading", true, LoadCheck::doesNotLoad, "it did not finish loading within 10 seconds" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::TempFolder folder { "zav-load-lingering" };
        const auto plugin = pluginIn (folder, ZAV_LINGERING_PLUGIN_PATH);
        const auto report = reportIn (folder);
        test::ScopedEnvironment env;
        env.set ("ZAV_TEST_PLUGIN_REPORT", report.getFullPathName());
        c.hangs ? env.set ("ZAV_TEST_PLUGIN_HANGS", "1") : env.unset ("ZAV_TEST_PLUGIN_HANGS");

        juce::String reason;
        const auto start = juce::Time::getMillisecondCounter();
        EXPECT_EQ (platform::runLoadCheck (loadCheck, plugin, reason), c.result) << reason;
        const auto tookMs = juce::Time::getMillisecondCounter() - start;
        EXPECT_EQ (reason, juce::String (c.reason));
        EXPECT_LT (tookMs, c.hangs ? 16000u : 5000u) << "a process left behind holds nothing up";

        expectGone (report);
    }
}

// Run as a user, as the application runs it, the check and the plug-in
// share that user: a plug-in that kills the process that started it, to
// leave its own behind, cannot even reach it.
TEST (LoadCheck, APluginCannotStopTheCheckToLeaveAProcessBehind)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the check as the user nobody, which only root can";

    test::TempFolder folder { "zav-load-stopper" };
    ::chmod (folder.path().getFullPathName().toRawUTF8(), 0755);
    const auto plugin = pluginIn (folder, ZAV_LINGERING_PLUGIN_PATH);
    const auto report = reportIn (folder);

    test::ScopedEnvironment env;
    env.set ("ZAV_TEST_PLUGIN_REPORT", report.getFullPathName());
    env.set ("ZAV_TEST_PLUGIN_STOPS_CHECK", "1");
    env.unset ("ZAV_TEST_PLUGIN_HANGS");

    const auto r = platform::runProcess ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                           loadCheck.getFullPathName(), plugin.getFullPathName() }, { true, 30000 });
    EXPECT_TRUE (r.exited && r.exitCode == 0 && r.output.trim() == "loaded")
        << "status " << r.exitCode << ", signal " << r.signal << ": " << r.output;

    expectGone (report);
}

// What a plug-in does in its own process (prints without end, aborts in a
// static destructor after it has loaded) does not decide the answer, nor
// hold up or fill the application; a binary the checking user may not read
// is told as that, not as one that does not load.
TEST (LoadCheck, AnswersPromptlyWithBoundedMemoryWhateverThePluginDoes)
{
    using platform::LoadCheck;
    struct Case { const char* label; const char* plugin; int mode; LoadCheck result; const char* reason; };
    const Case cases[] = {
        { "printing 64 MB to each output", ZAV_CHATTY_PLUGIN_PATH, 0755, LoadCheck::loads, "" },
        { "aborting in a static destructor once loaded", ZAV_ABORT_AT_EXIT_PLUGIN_PATH, 0755, LoadCheck::loads, "" },
        { "missing a symbol", ZAV_UNLOADABLE_PLUGIN_PATH, 0755, LoadCheck::doesNotLoad, "undefined symbol: zavSymbolNobodyProvides" },
        { "unreadable for the checking user", ZAV_DEMO_PLUGIN_PATH, 0, LoadCheck::notChecked, "the checking user may not read it" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        test::TempFolder folder { "zav-load-answer" };
        const auto plugin = pluginIn (folder, c.plugin, c.mode);

        juce::String reason;
        const auto memoryBefore = peakMemoryKb();
        const auto start = juce::Time::getMillisecondCounter();
        EXPECT_EQ (platform::runLoadCheck (loadCheck, plugin, reason), c.result) << reason;
        const auto tookMs = juce::Time::getMillisecondCounter() - start;
        EXPECT_EQ (reason, juce::String (c.reason));
        EXPECT_LT (tookMs, 5000u);
        EXPECT_LT (peakMemoryKb() - memoryBefore, 16 * 1024) << "KB more at the peak";
    }
}
