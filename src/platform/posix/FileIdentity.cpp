/*
 * Takes a file's identity from its stat record, following links; a failed stat gives none.
 */
#include "platform/FileIdentity.h"

#include "platform/posix/StatIdentity.h"

namespace platform
{
std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat info {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;

    return identityFromStat (info);
}
}
