#pragma once

#include "Fd.h"

#include <string>

/** One change of a trusted folder: holds the folder's lock (the lock every
    process and user that changes the folder takes, the application's
    included) for its whole life, and works below the folder's descriptor. */
class FolderChange
{
public:
    /** Waits up to `waitMs` for the lock of the folder open as `folder`. */
    FolderChange (Fd folder, int waitMs);

    bool isLocked() const noexcept { return locked; }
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
        where none is. At every moment the old or the new entry is at `name`. */
    bool swapIn (const std::string& stagingName, const std::string& name, std::string& sentence);

    /** Takes `name` away in one step (into `stagingName`); nothing there is no failure. */
    bool takeAway (const std::string& stagingName, const std::string& name, std::string& sentence);

private:
    Fd fd;
    bool locked = false;
};
