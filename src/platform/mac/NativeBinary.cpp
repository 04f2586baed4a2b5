#include "platform/NativeBinary.h"

#include "platform/mac/MachO.h"
#include "platform/mac/MachineCpu.h"

#include <sys/stat.h>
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

std::string nativePluginBinaryPath (const std::string& bundle)
{
    const auto slash = bundle.find_last_of ('/');
    const auto name = bundle.substr (slash == std::string::npos ? 0 : slash + 1);
    const auto binary = bundle + "/Contents/MacOS/" + name.substr (0, name.find_last_of ('.'));
    struct stat info {};

    // A link could lead out of the bundle to code nobody checked.
    return ::lstat (binary.c_str(), &info) == 0 && S_ISREG (info.st_mode) && isNativeBinary (binary) ? binary : std::string();
}
}
