/*
 * Walks an absolute path from the root folder down and hands back a descriptor for its last
 * folder. Each folder is opened relative to the one before it and judged through its own
 * descriptor before anything below it is touched, so the check and the next step concern the same
 * folder. On success the descriptor goes to the caller; on failure the caller gets only the
 * sentence.
 */
#include "TrustedFolder.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
    // Root's and writable by root alone; a folder on the way may also be a
    // sticky one like /tmp, where nobody else can rename or delete root's entries.
    bool isRootsAlone (const struct stat& info, bool onTheWay)
    {
        return S_ISDIR (info.st_mode) && info.st_uid == 0
            && ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (onTheWay && (info.st_mode & S_ISVTX) != 0));
    }
}

bool openTrustedFolder (const std::string& path, bool create, Fd& folder, std::string& sentence)
{
    if (path.empty() || path.front() != '/')
    {
        sentence = "The folder " + path + " is not an absolute path.";
        return false;
    }

    Fd current (::open ("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string walked;
    size_t start = 1;

    while (current.valid())
    {
        struct stat info {};

        // For "/usr/lib", of size 8, start is 1, 5 and then 9 here: / and /usr are on the way, and
        // /usr/lib is the last, where the sticky bit no longer helps.
        if (::fstat (current.get(), &info) != 0 || ! isRootsAlone (info, start < path.size()))
        {
            sentence = "The folder " + (walked.empty() ? std::string ("/") : walked)
                     + " may be changed by users other than root, so nothing was changed in it.";
            return false;
        }

        if (start >= path.size())
        {
            folder = std::move (current);
            return true;
        }

        auto end = path.find ('/', start);
        if (end == std::string::npos)
            end = path.size();

        const auto part = path.substr (start, end - start);
        start = end + 1;

        if (part.empty() || part == "." || part == "..")
            continue;

        walked += "/" + part;
        const bool last = start >= path.size();
        int next = ::openat (current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        if (next < 0 && errno == ENOENT && last && create)
        {
            // EEXIST is no failure: another process may have made it in between, and the open
            // below and the check on the next pass judge what is there.
            if (::mkdirat (current.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
            {
                sentence = "Couldn't create the folder " + walked + " (" + std::strerror (errno) + ").";
                return false;
            }

            next = ::openat (current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }

        if (next < 0)
        {
            sentence = errno == ELOOP || errno == ENOTDIR
                ? "The folder " + walked + " is a link or no folder, so nothing was changed in it."
                : "Couldn't open the folder " + walked + " (" + std::strerror (errno) + ").";
            return false;
        }

        current = Fd (next);
    }

    // Only the first open can lead here, as a failed openat has already returned.
    sentence = "Couldn't open the root folder.";
    return false;
}
