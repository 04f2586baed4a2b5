#pragma once

#include "platform/mac/AdminRunner.h"

namespace platform::mac
{
    /** Runs AppleScript source with NSAppleScript on the main thread, handing
        it over and waiting when called from another thread. */
    AppleScriptOutcome runAppleScriptOnMainThread (const juce::String& source);

    /** Once the application has begun to quit: no script runs any more, and
        a thread waiting for the main thread to take its script stops waiting. */
    void refuseMainThreadScripts();
}
