#pragma once

#include "platform/mac/Tools.h"

#include <juce_core/juce_core.h>

// Where a macOS application may replace itself, and how it starts again.
namespace platform::mac
{
    /** A ".app" path that macOS has not moved to a random read-only place
        (App Translocation) and that lies on no mounted volume. */
    bool isReplaceablePath (const juce::String& bundlePath);

    /** The command that opens `bundle` once its standard input reaches its
        end: the restart reads a pipe whose only writer is the old process,
        so it starts the new one exactly when the old one has ended. */
    juce::StringArray restartCommand (const Tools& tools, const juce::File& bundle);
}
