/*
 * Replaces or removes one entry of a folder by renames, with a lock keeping two runs apart. The
 * constructor takes the lock, mendLeftovers clears what earlier runs left, and makeStaging creates
 * the folder that swapIn moves from and takeAway moves into. All of them work relative to the same
 * folder descriptor. What a swap or removal displaces stays in the staging folder for the caller
 * to delete.
 */
#include "FolderChange.h"

#include "TreeRemove.h"
#include "TreeSync.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>

namespace
{
    constexpr const char* stagingPrefix = ".zav-helper-";

    bool startsWith (const std::string& text, const std::string& head)
    {
        return text.compare (0, head.size(), head) == 0;
    }

    // Collects the names before anything is renamed or deleted, so those changes can't disturb the
    // listing. An unreadable folder gives an empty list.
    std::vector<std::string> entriesOf (int folderFd)
    {
        std::vector<std::string> names;
        // closedir closes this duplicate, so folderFd stays open. Both share one read position,
        // hence the rewind before reading.
        const int listed = ::dup (folderFd);
        DIR* listing = listed >= 0 ? ::fdopendir (listed) : nullptr;

        if (listing == nullptr)
        {
            if (listed >= 0)
                ::close (listed);
            return names;
        }

        ::rewinddir (listing);
        while (auto* entry = ::readdir (listing))
            names.emplace_back (entry->d_name);

        ::closedir (listing);
        return names;
    }
}

namespace
{
    // The lock lives in a folder only root can enter, not on the folder itself,
    // which anybody may open and lock to hold every installation up.
    constexpr const char* lockParent = "/run";
    constexpr const char* lockFolderName = "zuviver-helper";

    Fd openLockFile (int folderFd)
    {
        struct stat folder {};

        if (::fstat (folderFd, &folder) != 0)
            return Fd();

        // One lock per folder, whatever path leads to it.
        return openHelperLock (std::to_string ((unsigned long long) folder.st_dev) + "-" + std::to_string ((unsigned long long) folder.st_ino) + ".lock");
    }
}

Fd openHelperLock (const std::string& name)
{
    struct stat locks {};
    const Fd run (::open (lockParent, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    // EEXIST is the usual case after the first run, so the folder found there is checked below.
    if (! run.valid() || (::mkdirat (run.get(), lockFolderName, 0700) != 0 && errno != EEXIST))
        return Fd();

    const Fd lockFolder (::openat (run.get(), lockFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    // Any group or other bit refuses the folder: 0700 passes, while 0750 leaves 050 and fails.
    if (! lockFolder.valid() || ::fstat (lockFolder.get(), &locks) != 0 || locks.st_uid != 0 || (locks.st_mode & 077) != 0)
        return Fd();

    return Fd (::openat (lockFolder.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// The lock is opened through fd, so fd must stay declared before it. With waitMs 50 the tries come
// at 0, 20, 40 and 60 ms; with 0 there is one try. Callers must check isLocked(), since running
// out of time only leaves it false.
FolderChange::FolderChange (Fd folder, int waitMs) : fd (std::move (folder)), lock (fd.valid() ? openLockFile (fd.get()) : Fd())
{
    const timespec pause { 0, 20 * 1000 * 1000 };

    for (int waited = 0; lock.valid(); waited += 20)
    {
        if (::flock (lock.get(), LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return;
        }

        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs)
            return;

        ::nanosleep (&pause, nullptr);
    }
}

// Call only with the lock held: every staging folder with the helper's prefix is deleted, which
// would include that of a run still working.
void FolderChange::mendLeftovers (const std::string& name)
{
    const auto appStaging = "." + name + ".zav-new";
    const auto appAside = "." + name + ".zav-old";
    const auto entries = entriesOf (fd.get());

    // Putting a copy back must come before the deletion below, which would otherwise remove the
    // only one left. RENAME_NOREPLACE fails when the name is taken, so a present entry wins.
    for (const auto& entry : entries)
    {
        struct stat info {};

        if (startsWith (entry, appAside)
            && ::fstatat (fd.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode))
            ::renameat2 (fd.get(), entry.c_str(), fd.get(), name.c_str(), RENAME_NOREPLACE);
    }

    for (const auto& entry : entries)
        if (startsWith (entry, stagingPrefix) || startsWith (entry, appStaging) || startsWith (entry, appAside))
            removeTree (fd.get(), entry);
}

bool FolderChange::makeStaging (std::string& name, std::string& sentence)
{
    unsigned char random[8] = {};

    if (::getrandom (random, sizeof (random), 0) != (ssize_t) sizeof (random))
    {
        sentence = "Couldn't make a staging folder (no random numbers).";
        return false;
    }

    // Eight bytes give 16 hex digits and a terminator; bytes 0x0a and 0xff become "0aff".
    char token[2 * sizeof (random) + 1] = {};
    for (size_t i = 0; i < sizeof (random); ++i)
        std::snprintf (token + 2 * i, 3, "%02x", random[i]);

    name = stagingPrefix + std::string (token);

    // mkdirat fails on an existing name, so a folder made by someone else is never adopted.
    if (::mkdirat (fd.get(), name.c_str(), 0700) != 0
        || ::fchownat (fd.get(), name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0
        || ::fchmodat (fd.get(), name.c_str(), 0700, 0) != 0)
    {
        sentence = std::string ("Couldn't make a staging folder (") + std::strerror (errno) + ").";
        return false;
    }

    return true;
}

bool FolderChange::swapIn (const std::string& stagingName, const std::string& name, std::string& sentence)
{
    const Fd staging (::openat (fd.get(), stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    if (! staging.valid())
    {
        sentence = std::string ("Couldn't open the staging folder (") + std::strerror (errno) + ").";
        return false;
    }

    // What was written reaches the disk before it is put in place, and the swap itself after.
    if (! syncTree (staging.get(), name))
    {
        sentence = "Couldn't write " + name + " to the disk (" + std::strerror (errno) + ").";
        return false;
    }

    // An exchange needs both entries to exist. ENOENT means one is missing: if it is the target,
    // the plain move succeeds; if it is the staged one, that fails too and is reported.
    if (::renameat2 (staging.get(), name.c_str(), fd.get(), name.c_str(), RENAME_EXCHANGE) == 0
        || (errno == ENOENT && ::renameat2 (staging.get(), name.c_str(), fd.get(), name.c_str(), RENAME_NOREPLACE) == 0))
    {
        ::fsync (fd.get());
        return true;
    }

    sentence = "Couldn't put " + name + " in place (" + std::strerror (errno) + ").";
    return false;
}

bool FolderChange::takeAway (const std::string& stagingName, const std::string& name, std::string& sentence)
{
    const Fd staging (::openat (fd.get(), stagingName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    if (! staging.valid())
    {
        sentence = std::string ("Couldn't open the staging folder (") + std::strerror (errno) + ").";
        return false;
    }

    // The staging folder must not already hold this name, as it does after an exchange in swapIn;
    // the move would then fail.
    if (::renameat2 (fd.get(), name.c_str(), staging.get(), name.c_str(), RENAME_NOREPLACE) == 0)
    {
        ::fsync (fd.get());
        return true;
    }

    if (errno == ENOENT)
        return true;

    sentence = "Couldn't remove " + name + " (" + std::strerror (errno) + ").";
    return false;
}
