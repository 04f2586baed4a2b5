/*
 * Judges by type, owner and mode bits who could change a folder or the path leading to it. One
 * check creates or narrows a private folder, and two walk upwards, to the root or to a given top.
 * A failed lookup counts as a refusal.
 */
#include "platform/FolderCheck.h"

#include <cerrno>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
    bool isOwnRealFolder (const juce::File& folder, struct stat& info)
    {
        // lstat looks at a link itself, so a link to a folder is refused.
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

    // An existing folder with mode 0755 is narrowed to 0700.
    return (info.st_mode & 07777) == 0700 || ::chmod (path.toRawUTF8(), 0700) == 0;
}

bool hasSafeAncestors (const juce::File& folder)
{
    char resolved[PATH_MAX];

    if (::realpath (folder.getParentDirectory().getFullPathName().toRawUTF8(), resolved) == nullptr)
        return false;

    for (auto f = juce::File (resolved);; f = f.getParentDirectory())
    {
        struct stat info {};

        if (::lstat (f.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return false;

        if (info.st_uid != 0 && info.st_uid != ::geteuid())
            return false;

        // Mode 1777 passes, 0777 does not: the sticky bit stops other users renaming or deleting
        // entries they do not own.
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
            return false;

        if (f.isRoot())
            return true;
    }
}

bool isOwnPathBelow (const juce::File& top, const juce::File& folder)
{
    // Ensures the climb below meets top.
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
