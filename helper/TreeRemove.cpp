#include "TreeRemove.h"

#include "Fd.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
    // Deep enough for any real bundle; a deeper tree is not followed down.
    constexpr int maxDepth = 256;

    bool removeBelow (int parentFd, const char* name, int depth)
    {
        if (::unlinkat (parentFd, name, 0) == 0 || errno == ENOENT)
            return true;

        if (errno != EISDIR && errno != EPERM)
            return false;

        if (depth > maxDepth)
            return false;

        Fd folder (::openat (parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

        if (! folder.valid())
            return errno == ENOENT;

        // fdopendir takes over a descriptor of its own, so the listing and the
        // deletions below use the same folder, whatever its path becomes.
        const int listed = ::dup (folder.get());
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
            const std::string child = entry->d_name;

            if (child == "." || child == "..")
                continue;

            whole = removeBelow (folder.get(), child.c_str(), depth + 1) && whole;
        }

        ::closedir (listing);

        return whole && (::unlinkat (parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
    }
}

bool removeTree (int parentFd, const std::string& name)
{
    return removeBelow (parentFd, name.c_str(), 0);
}
