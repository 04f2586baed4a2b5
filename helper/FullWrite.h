#pragma once

#include <cerrno>
#include <cstddef>

#include <unistd.h>

/** Writes all `size` bytes at `offset` of the open file, going on after a
    short write or an interruption; false when the file takes no more (a full
    disk, a quota, an input/output error). */
inline bool writeAllAt (int fd, const void* data, std::size_t size, off_t offset)
{
    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::pwrite (fd, bytes, size, offset);

        if (written < 0 && errno == EINTR)
            continue;

        // A write that takes nothing sets no error of its own.
        if (written == 0)
            errno = ENOSPC;

        if (written <= 0)
            return false;

        bytes += written;
        size -= (std::size_t) written;
        offset += written;
    }

    return true;
}
