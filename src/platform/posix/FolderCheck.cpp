#include "platform/FolderCheck.h"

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

bool isPrivateFolder (const juce::File& folder)
{
    struct stat info {};
    return isOwnRealFolder (folder, info) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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
