#pragma once

#include "platform/PluginBinary.h"

namespace platform
{
    /** Runs the load check `program` on a plug-in binary as the user, in a
        session of its own without a controlling terminal, without this
        process's descriptors but the pipe its answer comes through, and with
        a time limit; reads at most LoadCheckAnswer.h's limit of that answer.
        `reason` is set, as a phrase (no full stop), unless it loaded. A
        program of several architectures starts as `cpuType` (0: the system's choice). */
    LoadCheck runLoadCheck (const juce::File& program, const juce::File& binary, juce::String& reason,
                            std::int32_t cpuType = 0);
}
