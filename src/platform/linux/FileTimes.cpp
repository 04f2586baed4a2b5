/*
 * Turns a stat record's timestamps into single nanosecond counts: 2 s and 5 ns give 2000000005.
 */
#include "platform/posix/FileTimes.h"

namespace platform
{
juce::int64 modifiedNs (const struct stat& info)
{
    return (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
}

juce::int64 statusChangedNs (const struct stat& info)
{
    return (juce::int64) info.st_ctim.tv_sec * 1000000000 + (juce::int64) info.st_ctim.tv_nsec;
}
}
