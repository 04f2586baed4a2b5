#pragma once

#include "platform/mac/Tools.h"

#include <juce_core/juce_core.h>

// Where a macOS application may replace itself, and how it starts again.
namespace platform::mac
{
    /** A ".app" path that macOS has not moved to a random read-only place
        (App Translocation) and that lies on no mounted volume. */
    bool isReplaceablePath (const juce::String& bundlePath);

    /** What the user can do when macOS refused to let the application
        folder `app` be changed (App Management, from macOS 13 on). */
    juce::String appManagementSentence (const juce::File& app);

    /** Whether a replacement's output says that macOS refused the change. */
    bool saysNotPermitted (const juce::String& output);

    /** The shell script that opens the bundle once its standard input has
        reached its end, run with open(1)'s path as $0 and its words after it:
        the restart reads a pipe whose only writer is the old process, so it
        starts the new one exactly when the old one has ended. It gives up,
        opening nothing, after `limitSeconds` (macOS has no timeout(1)). */
    juce::String restartScript (int limitSeconds);

    /** The words of the restart script: open(1) and what it is given. */
    juce::StringArray restartWords (const Tools& tools, const juce::File& bundle);
}
