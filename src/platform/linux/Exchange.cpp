/*
 * Swaps two paths in one atomic rename, or moves the fresh one into place when there is nothing to
 * swap with, and sorts errno into the outcomes callers see.
 */
#include "platform/Exchange.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace platform
{
namespace
{
    Exchange outcomeOf (int error)
    {
        switch (error)
        {
            // A file system without the exchange (FAT, many FUSE ones) or a kernel without the call.
            case EINVAL: case ENOSYS: case EOPNOTSUPP: return Exchange::unsupported;
            case EPERM:  case EACCES:                  return Exchange::refused;
            default:                                   return Exchange::failed;
        }
    }
}

Exchange exchangeInto (const juce::File& fresh, const juce::File& destination)
{
    const auto from = fresh.getFullPathName().toRawUTF8();
    const auto to = destination.getFullPathName().toRawUTF8();

    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0)
        return Exchange::done;

    if (errno != ENOENT)
        return outcomeOf (errno);

    // RENAME_NOREPLACE keeps a destination that appeared since the first call from being
    // overwritten; that ends as `failed`.
    return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? Exchange::done : outcomeOf (errno);
}
}
