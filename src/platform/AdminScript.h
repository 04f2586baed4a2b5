#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** What running a script source reported back, in the terms of the
        system's script runner: the error number -128 means that the user
        dismissed the password dialog. */
    struct ScriptOutcome
    {
        bool succeeded = false;
        int errorNumber = 0;
        juce::String errorMessage;
    };

    /** Runs the script source that the privileged runner builds: the form
        do shell script "…" [with prompt "…" with administrator privileges]
        on the calling thread, and blocks until it has finished. */
    ScriptOutcome runAdminScript (const juce::String& source);
}
