#include "platform/NativeBinary.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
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
}
