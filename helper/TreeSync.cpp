#include "TreeSync.h"

#include "Fd.h"

#include <cerrno>

#include <dirent.h>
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
            // fdopendir takes over a descriptor of its own.
            const int listed = ::dup (entry.get());
            DIR* listing = listed >= 0 ? ::fdopendir (listed) : nullptr;

            if (listing == nullptr)
            {
                if (listed >= 0)
                    ::close (listed);
                return false;
            }

            bool whole = true;

            while (auto* child = ::readdir (listing))
            {
                const std::string childName = child->d_name;

                if (childName != "." && childName != "..")
                    whole = syncBelow (entry.get(), childName.c_str(), depth + 1) && whole;
            }

            ::closedir (listing);

            if (! whole)
                return false;
        }

        return ::fsync (entry.get()) == 0;
    }
}

bool syncTree (int parentFd, const std::string& name)
{
    return syncBelow (parentFd, name.c_str(), 0);
}
