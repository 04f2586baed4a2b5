#include "platform/Exchange.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace platform
{
bool exchangeInto (const juce::File& fresh, const juce::File& destination)
{
    const auto from = fresh.getFullPathName().toRawUTF8();
    const auto to = destination.getFullPathName().toRawUTF8();

    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCHANGE) == 0)
        return true;

    return errno == ENOENT && ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}
}
