#include "TreeSync.h"

#include "Fd.h"
#include "FolderEntries.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
    // Deep enough for any real bundle; the stream's own limit is lower.
    constexpr int maxDepth = 256;

    bool syncBelow (int parentFd, const char* name, int depth)
    {
        Fd entry (::openat (parentFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};

        // A link cannot be opened without following it; its folder's sync carries it.
        if (! entry.valid())
            return errno == ELOOP;

        if (::fstat (entry.get(), &info) != 0 || depth > maxDepth)
            return false;

        if (S_ISDIR (info.st_mode))
        {
            const auto synced = forEachEntry (entry.get(), [&] (const std::string& child)
            {
                return syncBelow (entry.get(), child.c_str(), depth + 1);
            });

            if (! synced)
                return false;
        }

        return ::fsync (entry.get()) == 0;
    }
}

bool syncTree (int parentFd, const std::string& name)
{
    return syncBelow (parentFd, name.c_str(), 0);
}
