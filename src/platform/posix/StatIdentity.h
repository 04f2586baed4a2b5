/*
 * Turns a stat result into a FileIdentity, joining the modification time's seconds and nanoseconds
 * into one 64-bit count: 2 s and 5 ns give 2000000005.
 */
#pragma once

#include "platform/FileIdentity.h"

#include <sys/stat.h>

namespace platform
{
    /** The identity that stat or fstat reported. */
    inline FileIdentity identityFromStat (const struct stat& info)
    {
        FileIdentity identity;
        identity.device = (juce::uint64) info.st_dev;
        identity.inode = (juce::uint64) info.st_ino;
        identity.size = (juce::int64) info.st_size;
        identity.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
        return identity;
    }
}
