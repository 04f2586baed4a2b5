#include "platform/NativeBinary.h"

#include "platform/mac/MachO.h"
#include "platform/mac/MachineCpu.h"

#include <sys/sysctl.h>

namespace platform
{
namespace mac
{
    std::int32_t machineCpuType()
    {
        // An Intel build of this program may run translated on Apple silicon,
        // where the hosts that load the plug-ins run natively as arm64.
        int translated = 0;
        size_t size = sizeof (translated);

        if (::sysctlbyname ("sysctl.proc_translated", &translated, &size, nullptr, 0) == 0 && translated == 1)
            return cpuTypeArm64;

       #if defined (__arm64__) || defined (__aarch64__)
        return cpuTypeArm64;
       #else
        return cpuTypeX86_64;
       #endif
    }
}

bool isNativeBinary (const std::string& path)
{
    return mac::holdsCpuType (path, mac::machineCpuType());
}
}
