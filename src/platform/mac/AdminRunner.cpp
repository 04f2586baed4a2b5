/*
 * Runs a shell script by one of two routes and turns a failure into a sentence for the user. In
 * sudo mode the script goes to sh as a single argument; otherwise it is quoted into AppleScript
 * source, handed to the caller's function, and the outcome is translated. Both routes return false
 * with the error filled in, and leave it untouched on success.
 */
#include "platform/mac/AdminRunner.h"

#include "platform/Subprocess.h"

namespace platform::mac
{
namespace
{
    juce::String appleScriptString (const juce::String& text)
    {
        // Backslashes first, so the ones added before quotes are not doubled again.
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    bool runWithSudo (const juce::String& script, const Tools& tools, juce::String& error)
    {
        ProcessOptions options;
        // Error output joins the normal output because that text becomes the error sentence below.
        options.mergeErrorOutput = true;
        options.waitLimitMs = 60000;

        // -n: sudo fails at once rather than asking on a terminal nobody watches.
        const auto result = runProcess ({ tools.path ("sudo"), "-n", "/bin/sh", "-c", script }, options);

        if (! result.started)
        {
            error = "Couldn't start sudo.";
            return false;
        }

        if (result.succeeded())
            return true;

        // A silent exit with status 1 gives "sudo failed (1)", an end by signal 9 "sudo failed
        // (signal 9)".
        const auto said = result.output.trim();
        const auto status = result.exited ? juce::String (result.exitCode) : "signal " + juce::String (result.signal);
        error = said.isNotEmpty() ? said : "sudo failed (" + status + ")";
        return false;
    }
}

AdminMode adminModeFromEnvironment()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("ZAV_ADMIN_TEST", {});

    if (value == "sudo")
        return AdminMode::sudo;

    if (value == "noprivs")
        return AdminMode::noPrivileges;

    // Unset or any other value, even "Sudo", means the password dialog.
    return AdminMode::normal;
}

juce::String adminPrompt()
{
    return "REZ EVIRA Zuviver needs your password to install plug-ins in /Library/Audio/Plug-Ins.";
}

juce::String cancelSentence()
{
    return "Cancelled. The administrator password is needed to install into /Library.";
}

juce::String appleScriptSource (const juce::String& script, bool withPrivileges)
{
    // The script echo "a" becomes do shell script "echo \"a\"".
    auto source = "do shell script " + appleScriptString (script);

    if (withPrivileges)
        source << " with prompt " << appleScriptString (adminPrompt()) << " with administrator privileges";

    return source;
}

bool adminResult (const AppleScriptOutcome& outcome, juce::String& error)
{
    if (outcome.ran)
        return true;

    // -128 is AppleScript's "User canceled."
    if (outcome.quitting)
        error = "Cancelled.";
    else if (outcome.errorNumber == -128)
        error = cancelSentence();
    else if (outcome.errorMessage.isNotEmpty())
        error = outcome.errorMessage;
    else
        error = "Couldn't get administrator permission.";

    return false;
}

bool runAdminScript (const juce::String& script, AdminMode mode, const Tools& tools,
                     const AppleScriptCall& call, juce::String& error)
{
    if (mode == AdminMode::sudo)
        return runWithSudo (script, tools, error);

    // Without privileges the script takes the same AppleScript route, only with no prompt clause.
    return adminResult (call (appleScriptSource (script, mode == AdminMode::normal)), error);
}
}
