#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace platform::mac
{
    /** The binary that macOS loads from a plug-in bundle, when it carries code
        for `cpuType`: `Contents/MacOS/` + the bundle's name without its
        extension, a real file (not a link) whose Mach-O headers, thin or
        universal, hold that CPU type. An invalid File otherwise. */
    juce::File pluginBinaryFor (const juce::File& bundle, std::int32_t cpuType);
}
