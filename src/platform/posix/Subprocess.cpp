/*
 * Runs a program to its end and collects what it writes. runProcess spawns the child with pipes on
 * its output, drain reads them until they close, fill up or time runs out, and waitFor then reaps
 * the child, killing it when its time is over. Reading comes first, because a child blocked on a
 * full pipe would never end. One deadline, set right after the spawn, covers both reading and
 * waiting.
 */
#include "platform/Subprocess.h"

#include "platform/posix/Descriptors.h"
#include "platform/posix/SpawnArchitecture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
namespace
{
    // Owns both ends, 0 for reading and 1 for writing, so that an early return closes them.
    struct Pipe
    {
        int fds[2] { -1, -1 };

        bool open() { return openPipe (fds); }

        void closeEnd (int which)
        {
            if (fds[which] >= 0)
                ::close (fds[which]);

            // Marks the end as closed, so the destructor does not close a number that may by then
            // belong to another file.
            fds[which] = -1;
        }

        ~Pipe()
        {
            closeEnd (0);
            closeEnd (1);
        }
    };

    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    // Reads both pipes until the child has closed them, or they hold the
    // limit, or the deadline has passed (then false); below the limit a full
    // pipe must never stall the child.
    bool drain (Pipe& out, Pipe* err, juce::MemoryBlock& outBytes, juce::MemoryBlock& errBytes, size_t limit, const Deadline& deadline)
    {
        char buffer[16384];
        const auto room = [limit] (const juce::MemoryBlock& bytes)
        {
            // No limit when 0. With a limit of 4096 and 4000 bytes held, at most 96 are read, so
            // the subtraction cannot wrap below zero.
            return limit == 0 ? sizeof (buffer) : std::min (sizeof (buffer), limit - bytes.getSize());
        };

        for (;;)
        {
            pollfd fds[2];
            int count = 0;

            // A closed or full pipe is left out; with neither left, reading is done.
            if (out.fds[0] >= 0 && room (outBytes) > 0)
                fds[count++] = { out.fds[0], POLLIN, 0 };

            if (err != nullptr && err->fds[0] >= 0 && room (errBytes) > 0)
                fds[count++] = { err->fds[0], POLLIN, 0 };

            if (count == 0)
                return true;

            int waitMs = -1;

            if (deadline)
            {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (*deadline - std::chrono::steady_clock::now()).count();

                if (left <= 0)
                    return false;

                // At most a second per poll, which fits an int; the loop then works out the time
                // left anew.
                waitMs = (int) std::min<long long> (left, 1000);
            }

            const auto ready = ::poll (fds, (nfds_t) count, waitMs);

            if (ready < 0)
            {
                if (errno == EINTR)
                    continue;

                return true;
            }

            for (int i = 0; i < count; ++i)
            {
                if (fds[i].revents == 0)
                    continue;

                // Closing out sets its descriptor to -1, which no polled entry has, so err is
                // still told apart.
                const bool isOut = fds[i].fd == out.fds[0];
                const auto n = ::read (fds[i].fd, buffer, room (isOut ? outBytes : errBytes));

                // End of file or a real error closes this end; an interrupted read is tried again
                // after the next poll.
                if (n > 0)
                    (isOut ? outBytes : errBytes).append (buffer, (size_t) n);
                else if (n == 0 || errno != EINTR)
                    (isOut ? out : *err).closeEnd (0);
            }
        }
    }

    void recordStatus (int status, ProcessResult& result)
    {
        if (WIFEXITED (status))
        {
            result.exited = true;
            result.exitCode = WEXITSTATUS (status);
        }
        else if (WIFSIGNALED (status))
        {
            result.signal = WTERMSIG (status);
        }
    }

    // Ends at the earlier of limitMs, counted from now, and the deadline: a limit of 2000 ms with
    // 500 ms left to the deadline gives 500. A negative limitMs sets no limit of its own.
    void waitFor (pid_t pid, int limitMs, const Deadline& deadline, ProcessResult& result)
    {
        int status = 0;

        if (limitMs < 0 && ! deadline)
        {
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
            recordStatus (status, result);
            return;
        }

        auto end = limitMs < 0 ? *deadline : std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

        if (deadline)
            end = std::min (end, *deadline);

        for (;;)
        {
            // Asked before the time is checked, so a child that has already ended is not reported
            // as timed out, even with a limit of 0.
            const auto done = ::waitpid (pid, &status, WNOHANG);

            if (done == pid)
            {
                recordStatus (status, result);
                return;
            }

            if (done < 0 && errno != EINTR)
                return;

            if (std::chrono::steady_clock::now() >= end)
            {
                ::kill (pid, SIGKILL);
                // Reaped after the kill too, or a zombie would stay behind.
                while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
                result.timedOut = true;
                recordStatus (status, result);
                return;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }
}

ProcessResult runProcess (const juce::StringArray& args, const ProcessOptions& options)
{
    ProcessResult result;

    if (args.isEmpty())
        return result;

    // Filled before argv takes its pointers, as a growing vector moves its strings.
    std::vector<std::string> storage;
    for (auto& a : args)
        storage.push_back (a.toStdString());

    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    Pipe out, err;
    const bool errorPipe = ! options.mergeErrorOutput && ! options.discardErrorOutput;

    if (! out.open() || (errorPipe && ! err.open()))
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, out.fds[1], 1);

    // Discarding wins when merging is asked for as well.
    if (options.discardErrorOutput)
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2 (&actions, options.mergeErrorOutput ? out.fds[1] : err.fds[1], 2);

    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    short flags = options.ownSession ? POSIX_SPAWN_SETSID : 0;

    // After the dup2 actions, which need the pipe ends still open.
    if (options.closeOtherDescriptors)
        flags = (short) (flags | closeOtherDescriptors (actions));

    posix_spawnattr_setflags (&attributes, flags);

    pid_t pid = 0;
    // A refused architecture counts as a failed start: result.started stays false.
    const int spawnError = preferArchitecture (attributes, options.cpuType)
                               ? ::posix_spawnp (&pid, argv[0], &actions, &attributes, argv.data(), environ)
                               : EINVAL;
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    if (spawnError != 0)
        return result;

    result.started = true;
    // Our copies of the write ends must go, or drain would never see end of file.
    out.closeEnd (1);
    err.closeEnd (1);

    const Deadline deadline = options.timeLimitMs >= 0
        ? Deadline (std::chrono::steady_clock::now() + std::chrono::milliseconds (options.timeLimitMs))
        : std::nullopt;

    juce::MemoryBlock outBytes, errBytes;

    if (drain (out, errorPipe ? &err : nullptr, outBytes, errBytes, options.outputLimit, deadline))
    {
        waitFor (pid, options.waitLimitMs, deadline, result);
    }
    else
    {
        // Out of time with its output still open: killed now, whatever holds the pipe.
        int status = 0;
        ::kill (pid, SIGKILL);
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        result.timedOut = true;
        recordStatus (status, result);
    }

    // Whatever was read before a timeout is still handed back.
    result.output = juce::String::fromUTF8 (static_cast<const char*> (outBytes.getData()), (int) outBytes.getSize());
    result.errorOutput = juce::String::fromUTF8 (static_cast<const char*> (errBytes.getData()), (int) errBytes.getSize());
    return result;
}
}
