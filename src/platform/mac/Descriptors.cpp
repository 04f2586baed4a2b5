#include "platform/posix/Descriptors.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform
{
bool openPipe (int ends[2])
{
    // macOS has no pipe2: both ends are marked at once, before anything is started with them.
    if (::pipe (ends) != 0)
        return false;

    if (::fcntl (ends[0], F_SETFD, FD_CLOEXEC) == 0 && ::fcntl (ends[1], F_SETFD, FD_CLOEXEC) == 0)
        return true;

    ::close (ends[0]);
    ::close (ends[1]);
    return false;
}

short closeOtherDescriptors (posix_spawn_file_actions_t& actions)
{
    // Every descriptor the file actions do not name closes in the child, so
    // the standard ones are named: those the actions set up stay as set up.
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addinherit_np (&actions, fd);

    return POSIX_SPAWN_CLOEXEC_DEFAULT;
}
}
