#include "platform/posix/SpawnArchitecture.h"

#include <mach/machine.h>

namespace platform
{
bool preferArchitecture (posix_spawnattr_t& attributes, std::int32_t cpuType)
{
    if (cpuType == 0)
        return true;

    // Without it a process translated by Rosetta starts a universal program
    // as Intel code too, whatever the machine runs natively.
    cpu_type_t types[] = { (cpu_type_t) cpuType };
    cpu_subtype_t subtypes[] = { (cpu_subtype_t) CPU_SUBTYPE_ANY };
    size_t taken = 0;
    return ::posix_spawnattr_setarchpref_np (&attributes, 1, types, subtypes, &taken) == 0 && taken == 1;
}
}
