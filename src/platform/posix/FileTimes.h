#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

// A file's times in nanoseconds, from where each system keeps them in its
// stat record; one implementation per system.
namespace platform
{
    juce::int64 modifiedNs (const struct stat& info);
    juce::int64 statusChangedNs (const struct stat& info);
}
