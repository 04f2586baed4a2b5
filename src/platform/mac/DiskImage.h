#pragma once

#include "platform/mac/Tools.h"

#include <juce_core/juce_core.h>

// Update images on macOS: disk images opened read-only with hdiutil at a
// mount point of our own, never shown in the Finder, and closed again.
namespace platform::mac
{
    juce::StringArray attachCommand (const Tools& tools, const juce::File& image, const juce::File& mountPoint);
    juce::StringArray detachCommand (const Tools& tools, const juce::File& mountPoint);

    /** The mount points that an "hdiutil attach" answer lists: the third
        tab-separated field of its lines, where there is one. */
    juce::StringArray mountPointsIn (const juce::String& attachAnswer);

    /** Whether the answer shows the image mounted at `mountPoint` (macOS may
        report a path below /var or /tmp through /private). */
    bool answerMountsAt (const juce::String& attachAnswer, const juce::File& mountPoint);

    /** Opens `image` at `mountPoint`; false with hdiutil's own words, or why
        the answer is not what was asked for, in `output`. An image that
        hdiutil opened at another place is closed again. */
    bool attachImage (const Tools& tools, const juce::File& image, const juce::File& mountPoint, juce::String& output);

    /** Closes the image at `mountPoint`, forced; false with hdiutil's words when it refuses. */
    bool detachImage (const Tools& tools, const juce::File& mountPoint, juce::String& output);
}
