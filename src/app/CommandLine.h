#pragma once

#include <juce_core/juce_core.h>

/** The run modes, chosen by the start of the command line. */
enum class RunMode
{
    window,
    install,   // "--install-zip ARCHIVE NAME"
    remove,    // "--remove NAME"
    rollBack,  // "--rollback NAME"
    snapshot   // "--snapshot FILE.png"
};

RunMode runModeFor (const juce::String& commandLine);

struct CommandResult
{
    bool ok = false;
    juce::String message;

    /** The one line printed on standard output: "OK " or "FAILED " and the message. */
    juce::String line() const;
};

/** Runs a command-line install, removal or roll back synchronously on the calling thread. */
CommandResult runCommand (const juce::String& commandLine);
