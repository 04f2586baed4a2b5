#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

namespace platform
{
    struct ProcessOptions
    {
        /** Send the child's error output into the same pipe as its standard output. */
        bool mergeErrorOutput = false;

        /** How long to wait for the child to end once it has closed its output;
            negative waits for ever. A child still running then is killed. */
        int waitLimitMs = -1;

        /** The longest the child may run at all, output or not; negative waits
            for ever. A child still running then is killed. */
        int timeLimitMs = -1;

        /** Start the child with no descriptors of this process but its
            standard input, output and error. */
        bool closeOtherDescriptors = false;

        /** Start the child in a session of its own, so that it has no
            controlling terminal: nothing it runs can reach the terminal
            this process was started from. */
        bool ownSession = false;

        /** Give the child /dev/null as its error output instead of a pipe. */
        bool discardErrorOutput = false;

        /** Start a program that holds several architectures in one file (a
            Mac's universal programs) as this Mach-O CPU type; 0 leaves the
            choice to the system. Refused, the child is not started. */
        std::int32_t cpuType = 0;

        /** Read at most this many bytes of each output (0: all of it). A
            child that writes more then waits on its full pipe, so this goes
            with a time limit. */
        size_t outputLimit = 0;
    };

    /** How a child process ended. Unlike juce::ChildProcess this tells a normal
        exit from a signal or a time-out, and keeps empty arguments. */
    struct ProcessResult
    {
        bool started = false;
        bool exited = false;     // ended through exit(), with exitCode
        int exitCode = -1;
        int signal = 0;          // the signal that ended it, if any
        bool timedOut = false;   // killed because the wait limit ran out
        juce::String output;     // standard output (and error output when merged), up to the output limit
        juce::String errorOutput;

        bool succeeded() const noexcept { return started && exited && exitCode == 0; }
    };

    /** Starts args[0] (looked up on PATH when it has no slash) with the other
        arguments, standard input from /dev/null, reads everything it writes and
        waits for it to end. */
    ProcessResult runProcess (const juce::StringArray& args, const ProcessOptions& options = {});
}
