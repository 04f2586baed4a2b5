/*
 * Makes pipes that close on exec, and has a spawned child close every descriptor from 3 up.
 */
#include "platform/posix/Descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform
{
bool openPipe (int ends[2])
{
    return ::pipe2 (ends, O_CLOEXEC) == 0;
}

short closeOtherDescriptors (posix_spawn_file_actions_t& actions)
{
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);
    return 0;
}
}
