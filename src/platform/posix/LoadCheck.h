#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** Runs the load check `program` on a plug-in binary as the user, in a
        process of its own without this process's descriptors and with a time
        limit; its last line is "loaded" or why not. False, with the reason as
        a phrase (no full stop), when the plug-in did not load. */
    bool runLoadCheck (const juce::File& program, const juce::File& binary, juce::String& reason);
}
