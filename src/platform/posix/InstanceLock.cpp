#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform
{
InstanceLock::InstanceLock (juce::File lockFile) : file (std::move (lockFile)) {}

InstanceLock::~InstanceLock()
{
    if (fd >= 0)
        ::close (fd);
}

InstanceLock::Outcome InstanceLock::tryAcquire()
{
    if (fd >= 0)
        return Outcome::acquired;

    file.getParentDirectory().createDirectory();

    // flock belongs to the open file, so children started later (the shell
    // runner) do not inherit it thanks to O_CLOEXEC, and a crash frees it.
    const int handle = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (handle < 0)
        return Outcome::unavailable;

    if (::flock (handle, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (handle);
        return Outcome::busy;
    }

    fd = handle;
    return Outcome::acquired;
}
}
