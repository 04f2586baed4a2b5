/*
 * Runs short shell scripts through runProcess and checks what the result says about them. The
 * result keeps apart whether the child started, exited by itself, was ended by a signal or ran out
 * of time, and success needs an exit with code 0. Options set the limits on time and output, where
 * error output goes, and what the child inherits. Scripts that would outlast a limit sleep for 30
 * seconds, far longer than the limit they meet.
 */
#include "platform/Subprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using platform::ProcessOptions;
using platform::runProcess;

namespace
{
struct EndCase
{
    const char* label;
    friend void PrintTo (const EndCase& c, std::ostream* os) { *os << c.label; }
    const char* script;
    bool exited;
    // Compared only when the child exited; the -1 in the signal cases is never checked.
    int exitCode;
    int signal;
};

class SubprocessEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P (SubprocessEnd, TellsExitFromSignal)
{
    const auto& c = GetParam();
    const auto r = runProcess ({ "/bin/sh", "-c", c.script });

    EXPECT_TRUE (r.started);
    EXPECT_EQ (r.exited, c.exited);
    EXPECT_EQ (r.signal, c.signal);
    EXPECT_EQ (r.succeeded(), c.exited && c.exitCode == 0);

    if (c.exited)
    {
        EXPECT_EQ (r.exitCode, c.exitCode);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, SubprocessEnd, ::testing::Values (
    EndCase { "exit_0", "exit 0", true, 0, 0 },
    EndCase { "exit_3", "exit 3", true, 3, 0 },
    EndCase { "killed", "kill -9 $$", false, -1, 9 },
    EndCase { "terminated", "kill -TERM $$", false, -1, 15 }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (Subprocess, MissingProgramIsNotStarted)
{
    const auto r = runProcess ({ "/no/such/program" });
    EXPECT_FALSE (r.started);
    EXPECT_FALSE (r.succeeded());
}

TEST (Subprocess, KeepsEmptyArguments)
{
    // The shell takes "sh" as $0, leaving "", "x" and "" as its arguments. printf repeats its
    // format for each, giving "|", "x|" and "|"; a dropped empty argument would lose a bar.
    const auto r = runProcess ({ "/bin/sh", "-c", "printf '%s|' \"$@\"", "sh", "", "x", "" });
    EXPECT_EQ (r.output, "|x||");
}

TEST (Subprocess, KeepsErrorOutputApartUnlessMerged)
{
    const juce::String script = "echo out; echo err >&2";

    const auto apart = runProcess ({ "/bin/sh", "-c", script });
    EXPECT_EQ (apart.output, "out\n");
    EXPECT_EQ (apart.errorOutput, "err\n");

    ProcessOptions merged;
    merged.mergeErrorOutput = true;
    const auto together = runProcess ({ "/bin/sh", "-c", script }, merged);
    // The order holds only if both outputs go through one channel.
    EXPECT_EQ (together.output, "out\nerr\n");
    EXPECT_TRUE (together.errorOutput.isEmpty());
}

TEST (Subprocess, ReadsOutputLargerThanAPipe)
{
    // Both amounts exceed the usual 64 KiB pipe. The shell keeps its standard output open while
    // the second part is written, so a reader that waited for that to end before reading errors
    // would block along with the child.
    const auto r = runProcess ({ "/bin/sh", "-c", "head -c 300000 /dev/zero | tr '\\0' a; head -c 200000 /dev/zero | tr '\\0' b >&2" });
    EXPECT_TRUE (r.succeeded());
    EXPECT_EQ (r.output.length(), 300000);
    EXPECT_EQ (r.errorOutput.length(), 200000);
}

TEST (Subprocess, ChildStillRunningAfterTheWaitLimitIsKilledAndFails)
{
    ProcessOptions options;
    // With its outputs closed, the child gives no sign of life through them, so this limit must
    // cover the wait for its end.
    options.waitLimitMs = 200;

    // Closes its output at once, then goes on running.
    const auto r = runProcess ({ "/bin/sh", "-c", "exec >/dev/null 2>&1; sleep 30" }, options);

    EXPECT_TRUE (r.started);
    EXPECT_TRUE (r.timedOut);
    EXPECT_FALSE (r.exited);
    EXPECT_FALSE (r.succeeded());
}

TEST (Subprocess, ChildEndingWithinTheWaitLimitSucceeds)
{
    ProcessOptions options;
    options.waitLimitMs = 5000;

    const auto r = runProcess ({ "/bin/sh", "-c", "exec >/dev/null; sleep 0.1" }, options);
    EXPECT_FALSE (r.timedOut);
    EXPECT_TRUE (r.succeeded());
}

TEST (Subprocess, ChildHoldingItsOutputOpenPastTheTimeLimitIsKilled)
{
    ProcessOptions options;
    // exec makes the sleeping process the direct child, so killing it also closes the output it
    // holds.
    options.timeLimitMs = 3000;

    // Keeps its output open, as a hung plug-in would.
    const auto r = runProcess ({ "/bin/sh", "-c", "echo started; exec sleep 30" }, options);

    EXPECT_TRUE (r.started);
    EXPECT_TRUE (r.timedOut);
    EXPECT_FALSE (r.succeeded());
    EXPECT_EQ (r.output, "started\n") << "what it said before is kept";
}

TEST (Subprocess, OtherDescriptorsReachTheChildOnlyWhenNotClosed)
{
    const int fd = ::open ("/dev/null", O_RDONLY);   // inheritable on purpose
    // Numbers 0 to 2 are the standard streams, which the child has in any case, so the probe would
    // prove nothing with them.
    ASSERT_GE (fd, 3);
    const juce::StringArray probe { "/bin/sh", "-c", "test -e /dev/fd/" + juce::String (fd) };

    for (const bool close : { false, true })
    {
        ProcessOptions options;
        options.closeOtherDescriptors = close;
        // test exits with 1 when the path does not exist, that is, when the descriptor did not
        // reach the shell.
        EXPECT_EQ (runProcess (probe, options).exitCode, close ? 1 : 0) << (close ? "closed" : "inherited");
    }

    ::close (fd);
}
}

namespace
{
// A new session's first process also leads a process group of its own.
TEST (Subprocess, OwnSessionOnlyWhenAsked)
{
    // Compares the shell's process group with its own process number; tr strips the padding ps may
    // add. Without a new session the shell stays in its parent's group, so the numbers differ and
    // the exit code is 1.
    const juce::StringArray probe { "/bin/sh", "-c", "test \"$(ps -o pgid= -p $$ | tr -d ' ')\" = $$" };

    for (const bool own : { false, true })
    {
        ProcessOptions options;
        options.ownSession = own;
        EXPECT_EQ (runProcess (probe, options).exitCode, own ? 0 : 1) << (own ? "own session" : "this one's");
    }
}

TEST (Subprocess, ReadsOutputUpToTheLimitAndCanDiscardErrorOutput)
{
    ProcessOptions options;
    // Less than the 10000 bytes the child writes: the first 4096 are kept, and going over the
    // limit does not make the run a failure.
    options.outputLimit = 4096;
    options.discardErrorOutput = true;

    const auto r = runProcess ({ "/bin/sh", "-c", "head -c 10000 /dev/zero | tr '\\0' a; echo err >&2" }, options);
    EXPECT_TRUE (r.succeeded());
    EXPECT_EQ (r.output, juce::String::repeatedString ("a", 4096));
    EXPECT_EQ (r.errorOutput, "");
}
}
