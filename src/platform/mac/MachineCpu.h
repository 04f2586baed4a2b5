#pragma once

#include <cstdint>

namespace platform::mac
{
    /** The CPU type of this computer, as Mach-O headers name it: what its
        hosts and programs run natively, also when this process itself runs
        translated by Rosetta. */
    std::int32_t machineCpuType();
}
