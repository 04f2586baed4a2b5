#include "platform/Exchange.h"

#include <cerrno>
#include <cstdio>

namespace platform
{
namespace
{
    Exchange outcomeOf (int error)
    {
        switch (error)
        {
            // A volume without the swap: FAT, exFAT, many network shares.
            case ENOTSUP: case EOPNOTSUPP: case EINVAL: return Exchange::unsupported;
            // App Management, or permissions.
            case EPERM:   case EACCES:                 return Exchange::refused;
            default:                                   return Exchange::failed;
        }
    }
}

Exchange exchangeInto (const juce::File& fresh, const juce::File& destination)
{
    const auto from = fresh.getFullPathName().toRawUTF8();
    const auto to = destination.getFullPathName().toRawUTF8();

    // One step either way: swapped with what is there, or moved in where nothing is.
    if (::renamex_np (from, to, RENAME_SWAP) == 0)
        return Exchange::done;

    if (errno != ENOENT)
        return outcomeOf (errno);

    return ::renamex_np (from, to, RENAME_EXCL) == 0 ? Exchange::done : outcomeOf (errno);
}
}
