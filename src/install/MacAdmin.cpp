#include "install/MacAdmin.h"

#include "platform/AdminScript.h"
#include "platform/Locations.h"
#include "platform/Subprocess.h"

#include <mutex>

namespace
{
    constexpr const char* prompt = "REZ EVIRA Zuviver needs your password to install plug-ins in /Library/Audio/Plug-Ins.";
    constexpr int sudoWaitLimitMs = 60000;

    // The body of an AppleScript string literal. Backslashes are doubled
    // first, so that those added for the quotes are not doubled again.
    juce::String literal (const juce::String& text)
    {
        return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    juce::String sourceFor (const juce::String& script, bool withPrivileges)
    {
        auto source = "do shell script " + literal (script);

        if (withPrivileges)
            source << " with prompt " << literal (prompt) << " with administrator privileges";

        return source;
    }

    bool runThroughSudo (const juce::String& script, juce::String& error)
    {
        platform::ProcessOptions options;
        options.mergeErrorOutput = true;
        options.waitLimitMs = sudoWaitLimitMs;

        const auto result = platform::runProcess ({ "/usr/bin/sudo", "-n", "/bin/sh", "-c", script }, options);

        if (! result.started)
        {
            error = "Couldn't start sudo.";
            return false;
        }

        if (result.succeeded())
            return true;

        // A script killed by a signal or stopped at the time limit has not done its work.
        const auto output = result.output.trim();

        if (output.isNotEmpty())
            error = output;
        else if (result.timedOut)
            error = "The administrator script did not finish in time.";
        else if (! result.exited)
            error = "The administrator script was stopped before it finished.";
        else
            error = "sudo failed (" + juce::String (result.exitCode) + ")";

        return false;
    }
}

juce::String MacAdmin::q (const juce::String& text)
{
    return "'" + text.replace ("'", "'\\''") + "'";
}

bool MacAdmin::run (const juce::String& script, juce::String& error)
{
    // One privileged script at a time, whoever asks: a plug-in placement and
    // the application's replacement must never interleave.
    static std::mutex oneAtATime;
    const std::lock_guard<std::mutex> guard (oneAtATime);

    const auto mode = juce::SystemStats::getEnvironmentVariable ("ZAV_ADMIN_TEST", {});

    if (mode == "sudo")
        return runThroughSudo (script, error);

    const auto outcome = platform::runAdminScript (sourceFor (script, mode != "noprivs"));

    if (outcome.succeeded)
        return true;

    if (outcome.errorNumber == -128)
        error = "Cancelled. The administrator password is needed to install into " + platform::systemPluginRootName() + ".";
    else if (outcome.errorMessage.isNotEmpty())
        error = outcome.errorMessage;
    else
        error = "Couldn't get administrator permission.";

    return false;
}
