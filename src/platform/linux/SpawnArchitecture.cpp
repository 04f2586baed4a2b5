#include "platform/posix/SpawnArchitecture.h"

namespace platform
{
bool preferArchitecture (posix_spawnattr_t&, std::int32_t)
{
    // A Linux program file holds one architecture: there is nothing to choose.
    return true;
}
}
