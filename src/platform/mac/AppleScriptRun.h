#pragma once

#include "platform/mac/AdminRunner.h"

namespace platform::mac
{
    /** Runs AppleScript source with NSAppleScript on the main thread, handing
        it over and waiting when called from another thread. */
    AppleScriptOutcome runAppleScriptOnMainThread (const juce::String& source);
}
