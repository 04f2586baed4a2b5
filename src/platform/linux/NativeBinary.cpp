#include "platform/NativeBinary.h"

#include <dirent.h>
#include <elf.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

namespace platform
{
namespace
{
    // The fields that tell which machine an ELF file is for.
    struct Target
    {
        unsigned char elfClass = 0, byteOrder = 0;
        unsigned char machine[2] = {};

        bool operator== (const Target& other) const
        {
            return elfClass == other.elfClass && byteOrder == other.byteOrder && std::memcmp (machine, other.machine, 2) == 0;
        }
    };

    std::optional<Target> targetOf (const char* path)
    {
        const int fd = ::open (path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);

        if (fd < 0)
            return std::nullopt;

        unsigned char header[20] = {};
        const auto n = ::pread (fd, header, sizeof (header), 0);
        ::close (fd);

        if (n != (ssize_t) sizeof (header) || std::memcmp (header, ELFMAG, SELFMAG) != 0)
            return std::nullopt;

        // Only what can be loaded and run: a program or a shared library, not an object file or a core dump.
        const auto type = header[EI_DATA] == ELFDATA2MSB ? (header[16] << 8) | header[17] : header[16] | (header[17] << 8);

        if (type != ET_EXEC && type != ET_DYN)
            return std::nullopt;

        // e_machine sits at the same offset (18) in 32- and 64-bit headers, in the file's byte order.
        Target t;
        t.elfClass = header[EI_CLASS];
        t.byteOrder = header[EI_DATA];
        std::memcpy (t.machine, header + 18, 2);
        return t;
    }
}

bool isNativeBinary (const std::string& path)
{
    // This machine is what the running program was built for.
    static const auto own = targetOf ("/proc/self/exe");
    const auto target = targetOf (path.c_str());
    return own && target && *own == *target;
}

std::string nativePluginBinaryPath (const std::string& bundle)
{
   #if defined (__x86_64__)
    const std::string architecture = "x86_64-linux";
   #elif defined (__aarch64__)
    const std::string architecture = "aarch64-linux";
   #elif defined (__i386__)
    const std::string architecture = "i386-linux";
   #elif defined (__arm__)
    const std::string architecture = "armv7l-linux";
   #else
    utsname names {};
    ::uname (&names);
    const std::string architecture = std::string (names.machine) + "-linux";
   #endif

    const auto folder = bundle + "/Contents/" + architecture;
    const std::unique_ptr<DIR, int (*) (DIR*)> entries (::opendir (folder.c_str()), ::closedir);

    if (entries == nullptr)
        return {};

    // The first in the folder's own order, as the host finds it.
    while (const auto* entry = ::readdir (entries.get()))
    {
        const std::string name = entry->d_name;
        const auto path = folder + "/" + name;
        struct stat info {};

        if (name.size() > 3 && name.compare (name.size() - 3, 3, ".so") == 0
            && ::lstat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && isNativeBinary (path))
            return path;
    }

    return {};
}
}
