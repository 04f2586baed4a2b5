#include "TreeRemove.h"

#include "Fd.h"
#include "FolderEntries.h"

#include <cerrno>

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

        // The listing and the deletions use the same folder, whatever its path becomes.
        const auto whole = forEachEntry (folder.get(), [&] (const std::string& child)
        {
            return removeBelow (folder.get(), child.c_str(), depth + 1);
        });

        return whole && (::unlinkat (parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
    }
}

bool removeTree (int parentFd, const std::string& name)
{
    return removeBelow (parentFd, name.c_str(), 0);
}
