#include "platform/mac/MachO.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::mac
{
namespace
{
    // The magic numbers and file types of <mach-o/loader.h> and <mach-o/fat.h>.
    constexpr std::uint32_t thin32 = 0xfeedface, thin64 = 0xfeedfacf;
    constexpr std::uint32_t fat32 = 0xcafebabe, fat64 = 0xcafebabf;
    constexpr std::uint32_t execute = 2, dylib = 6, bundle = 8;

    // Java class files share the universal magic; no universal file has this many slices.
    constexpr std::uint32_t mostSlices = 32;

    struct OpenFile
    {
        int fd;
        ~OpenFile() { if (fd >= 0) ::close (fd); }
    };

    bool readAt (int fd, std::uint64_t offset, unsigned char* into, size_t size)
    {
        return ::pread (fd, into, size, (off_t) offset) == (ssize_t) size;
    }

    std::uint32_t little (const unsigned char* p)
    {
        return (std::uint32_t) p[0] | (std::uint32_t) p[1] << 8 | (std::uint32_t) p[2] << 16 | (std::uint32_t) p[3] << 24;
    }

    std::uint32_t big (const unsigned char* p)
    {
        return (std::uint32_t) p[3] | (std::uint32_t) p[2] << 8 | (std::uint32_t) p[1] << 16 | (std::uint32_t) p[0] << 24;
    }

    std::uint64_t big64 (const unsigned char* p)
    {
        return (std::uint64_t) big (p) << 32 | big (p + 4);
    }

    // A thin header at `offset`: its CPU type when it is loadable code for a
    // little-endian machine (every machine macOS runs on).
    bool thinCode (int fd, std::uint64_t offset, std::int32_t& cpuType)
    {
        unsigned char header[16];

        if (! readAt (fd, offset, header, sizeof (header)))
            return false;

        const auto magic = little (header);
        const auto fileType = little (header + 12);

        if ((magic != thin32 && magic != thin64) || (fileType != execute && fileType != dylib && fileType != bundle))
            return false;

        cpuType = (std::int32_t) little (header + 4);
        return true;
    }
}

std::vector<std::int32_t> machOCpuTypes (const std::string& path)
{
    const OpenFile file { ::open (path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK) };
    std::vector<std::int32_t> types;
    struct stat info {};

    if (file.fd < 0 || ::fstat (file.fd, &info) != 0 || ! S_ISREG (info.st_mode))
        return types;

    std::int32_t type = 0;

    if (thinCode (file.fd, 0, type))
        return { type };

    // A universal file: a big-endian table of slices, each a thin file of its own.
    unsigned char header[8];

    if (! readAt (file.fd, 0, header, sizeof (header)))
        return types;

    const auto magic = big (header);
    const auto slices = big (header + 4);

    if ((magic != fat32 && magic != fat64) || slices == 0 || slices > mostSlices)
        return types;

    const size_t entrySize = magic == fat64 ? 32 : 20;

    for (std::uint32_t i = 0; i < slices; ++i)
    {
        unsigned char entry[32];

        if (! readAt (file.fd, 8 + i * entrySize, entry, entrySize))
            return {};

        const auto listed = (std::int32_t) big (entry);
        const auto offset = magic == fat64 ? big64 (entry + 8) : big (entry + 8);

        // The slice must be what the table says it is.
        if (thinCode (file.fd, offset, type) && type == listed
            && std::find (types.begin(), types.end(), type) == types.end())
            types.push_back (type);
    }

    return types;
}

bool holdsCpuType (const std::string& path, std::int32_t cpuType)
{
    const auto types = machOCpuTypes (path);
    return std::find (types.begin(), types.end(), cpuType) != types.end();
}
}
