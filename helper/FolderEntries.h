#pragma once

#include <dirent.h>
#include <unistd.h>

#include <string>

/** Calls `each` with the name of every entry of the open folder `folderFd`
    but "." and "..", going on after a false answer. True when the folder
    could be listed and every call said true. The listing reads the same
    folder as the descriptor, whatever its path becomes meanwhile. */
template <typename Each>
bool forEachEntry (int folderFd, Each&& each)
{
    // fdopendir takes over a descriptor of its own.
    const int listed = ::dup (folderFd);
    DIR* listing = listed >= 0 ? ::fdopendir (listed) : nullptr;

    if (listing == nullptr)
    {
        if (listed >= 0)
            ::close (listed);
        return false;
    }

    bool whole = true;

    while (auto* entry = ::readdir (listing))
    {
        const std::string name = entry->d_name;

        if (name != "." && name != "..")
            whole = each (name) && whole;
    }

    ::closedir (listing);
    return whole;
}
