#include "platform/FolderCheck.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
    bool isOwnRealFolder (const juce::File& folder, struct stat& info)
    {
        return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0
            && S_ISDIR (info.st_mode)
            && info.st_uid == ::geteuid();
    }
}

bool makePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    struct stat info {};

    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return false;

    if (! isOwnRealFolder (folder, info))
        return false;

    return (info.st_mode & 07777) == 0700 || ::chmod (path.toRawUTF8(), 0700) == 0;
}

bool isOwnPathBelow (const juce::File& top, const juce::File& folder)
{
    if (folder != top && ! folder.isAChildOf (top))
        return false;

    for (auto f = folder;; f = f.getParentDirectory())
    {
        struct stat info {};

        if (! isOwnRealFolder (f, info))
            return false;

        if (f == top)
            return true;
    }
}
}
