#pragma once

#include <cstdint>

#include <spawn.h>

namespace platform
{
    /** Makes a program that holds several architectures in one file start
        as `cpuType` (Mach-O numbering) where the system lets the starter
        choose; 0 leaves the choice to the system. False when the system
        refused the preference. */
    bool preferArchitecture (posix_spawnattr_t& attributes, std::int32_t cpuType);
}
