#pragma once

#include <spawn.h>

// The two descriptor calls that POSIX leaves to each system, for the code
// that starts programs; one implementation per system.
namespace platform
{
    /** A pipe whose two ends close in every program this process starts. */
    bool openPipe (int ends[2]);

    /** Has a child started with `actions` keep none of this process's
        descriptors from 3 up, but those the actions themselves set up. Returns
        what the spawn attributes' flags need for it (0 where the actions alone
        do it). */
    short closeOtherDescriptors (posix_spawn_file_actions_t& actions);
}
