/*
 * Sets the append-only attribute on a folder for the object's lifetime, and clears it again only
 * if setting it succeeded.
 */
#include "support/AppendOnlyFolder.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace test
{
AppendOnlyFolder::AppendOnlyFolder (const juce::File& f) : folder (f)
{
    set = change (true);
}

AppendOnlyFolder::~AppendOnlyFolder()
{
    if (set)
        change (false);
}

bool AppendOnlyFolder::change (bool on) const
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;

    int flags = 0;
    bool ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;

    if (ok)
    {
        // The flags were read first and only this one bit changes, so the folder's other
        // attributes survive.
        flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
        ok = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    }

    ::close (fd);
    return ok;
}
}
