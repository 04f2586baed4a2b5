#pragma once

#include "platform/mac/Tools.h"

#include <juce_core/juce_core.h>

#include <functional>

// Runs one shell script with the administrator's rights on macOS: through
// AppleScript's "do shell script", which shows the system's password dialog
// with our prompt, or, for tests on a Mac, through sudo or without privileges
// (ZAV_ADMIN_TEST "sudo" or "noprivs").
namespace platform::mac
{
    /** What running an AppleScript gave: whether it returned a result, and
        the error number and message it failed with. */
    struct AppleScriptOutcome
    {
        bool ran = false;
        long long errorNumber = 0;
        juce::String errorMessage;
        /** The application began to quit before the script was handed over: nobody was asked. */
        bool quitting = false;
    };

    /** Runs AppleScript source on the main thread and waits for its outcome. */
    using AppleScriptCall = std::function<AppleScriptOutcome (const juce::String& source)>;

    enum class AdminMode { normal, sudo, noPrivileges };

    /** The mode ZAV_ADMIN_TEST selects, compared exactly. */
    AdminMode adminModeFromEnvironment();

    /** The password dialog's prompt, the same whatever the script does. */
    juce::String adminPrompt();

    /** The sentence for a dismissed password dialog. */
    juce::String cancelSentence();

    /** The AppleScript source that runs `script` exactly as written. */
    juce::String appleScriptSource (const juce::String& script, bool withPrivileges);

    /** Turns an AppleScript outcome into the result and sentence. */
    bool adminResult (const AppleScriptOutcome& outcome, juce::String& error);

    /** Runs `script` in `mode`: sudo without asking, or through `call`. */
    bool runAdminScript (const juce::String& script, AdminMode mode, const Tools& tools,
                         const AppleScriptCall& call, juce::String& error);
}
