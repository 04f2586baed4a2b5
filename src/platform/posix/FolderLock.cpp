#include "platform/FolderLock.h"

#include "platform/FolderCheck.h"
#include "platform/Locations.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
juce::File FolderLock::lockFileFor (const juce::File& folder)
{
    struct stat info {};

    if (::stat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
        return {};

    // Beside the private temporary folder, whose parent privateTempFolder has
    // checked to be the user's alone; not in it, where leftovers are cleared.
    const auto temp = privateTempFolder();
    const auto locks = temp != juce::File() ? temp.getSiblingFile ("locks") : juce::File();

    if (locks == juce::File() || ! makePrivateFolder (locks))
        return {};

    return locks.getChildFile (juce::String ((juce::uint64) info.st_dev) + "-" + juce::String ((juce::uint64) info.st_ino) + ".lock");
}

FolderLock::FolderLock (const juce::File& folder, int waitMs)
{
    const auto file = lockFileFor (folder);

    if (file == juce::File())
        return;

    // Never deleted: a holder of a deleted name would lock nothing another could see.
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (fd < 0)
        return;

    // flock cannot wait for a limited time: it is asked again until the deadline.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, waitMs);

    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return;
        }

        if ((errno != EWOULDBLOCK && errno != EINTR) || juce::Time::getMillisecondCounter() >= deadline)
            return;

        juce::Thread::sleep (20);
    }
}

FolderLock::~FolderLock()
{
    if (fd >= 0)
        ::close (fd);
}
}
