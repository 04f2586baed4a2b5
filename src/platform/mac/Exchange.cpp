#include "platform/Exchange.h"

#include <cerrno>
#include <cstdio>

namespace platform
{
bool exchangeInto (const juce::File& fresh, const juce::File& destination)
{
    const auto from = fresh.getFullPathName().toRawUTF8();
    const auto to = destination.getFullPathName().toRawUTF8();

    // One step either way: swapped with what is there, or moved in where nothing is.
    if (::renamex_np (from, to, RENAME_SWAP) == 0)
        return true;

    return errno == ENOENT && ::renamex_np (from, to, RENAME_EXCL) == 0;
}
}
