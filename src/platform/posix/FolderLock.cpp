#include "platform/FolderLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform
{
FolderLock::FolderLock (const juce::File& folder, int waitMs)
{
    // The folder itself, opened for reading only: anyone who may look into
    // it can take the lock, root-owned system folders included, and no lock
    // file is left behind.
    const int handle = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (handle < 0)
        return;

    // flock cannot wait for a limited time: it is asked again until the deadline.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);

    for (;;)
    {
        if (::flock (handle, LOCK_EX | LOCK_NB) == 0)
        {
            fd = handle;
            return;
        }

        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= deadline)
            break;

        juce::Thread::sleep (20);
    }

    ::close (handle);
}

FolderLock::~FolderLock()
{
    if (fd >= 0)
        ::close (fd);
}
}
