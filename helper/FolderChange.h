#pragma once

#include "Fd.h"

#include <string>

/** One change of a trusted folder: holds the folder's lock for its whole
    life, and works below the folder's descriptor. The lock is a file in a
    folder only root may enter (/run/zuviver-helper), named after the
    folder's device and inode, so that no other user can take it. */
class FolderChange
{
public:
    /** Waits up to `waitMs` for the lock of the folder open as `folder`. */
    FolderChange (Fd folder, int waitMs);

    bool isLocked() const noexcept { return locked; }

    /** False when the lock file itself could not be made or opened. */
    bool hasLockFile() const noexcept { return lock.valid(); }
    int folder() const noexcept { return fd.get(); }

    /** Deletes what killed runs left beside `name`: a staging folder of the
        helper, the application's own staging and aside names; an old copy set
        aside by a run killed before it could put the new one in goes back
        first when `name` is missing. */
    void mendLeftovers (const std::string& name);

    /** A new root-owned 0700 folder beside the entries, with a name of this run's own. */
    bool makeStaging (std::string& name, std::string& sentence);

    /** Puts `stagingName`/`name` at `name` in one step: exchanged with an
        existing entry (which then lies in the staging folder), or moved in
        where none is. At every moment the old or the new entry is at `name`;
        the new one is on the disk before it is put in place. */
    bool swapIn (const std::string& stagingName, const std::string& name, std::string& sentence);

    /** Takes `name` away in one step (into `stagingName`); nothing there is no failure. */
    bool takeAway (const std::string& stagingName, const std::string& name, std::string& sentence);

private:
    Fd fd, lock;
    bool locked = false;
};

/** The lock file `name` in /run/zuviver-helper, a folder only root may
    enter (made when missing); invalid when it cannot be opened. */
Fd openHelperLock (const std::string& name);
