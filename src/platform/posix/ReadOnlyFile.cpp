#include "platform/ReadOnlyFile.h"

#include "platform/posix/FileTimes.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
    ReadOnlyFile::Identity identityOf (const struct stat& info)
    {
        ReadOnlyFile::Identity identity;
        identity.device = (juce::uint64) info.st_dev;
        identity.inode = (juce::uint64) info.st_ino;
        identity.size = (juce::int64) info.st_size;
        identity.modifiedNs = modifiedNs (info);
        identity.changedNs = statusChangedNs (info);
        return identity;
    }
}

ReadOnlyFile::ReadOnlyFile (const juce::File& file)
{
    // O_NONBLOCK keeps a named pipe left in the folder from blocking the open;
    // it changes nothing for the regular files that are kept.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    if (fd < 0)
        return;

    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return;
    }

    handle = fd;
    opened = identityOf (info);
    openedLinks = (juce::uint64) info.st_nlink;
}

ReadOnlyFile::~ReadOnlyFile()
{
    if (handle >= 0)
        ::close (handle);
}

bool ReadOnlyFile::isUnchanged() const
{
    struct stat info {};

    if (handle < 0 || ::fstat (handle, &info) != 0)
        return false;

    auto now = identityOf (info);

    // A change in its links (a rename over its path unlinks it) moves the
    // status-change time without touching the bytes; a write still moves the
    // modification time.
    if ((juce::uint64) info.st_nlink != openedLinks)
        now.changedNs = opened.changedNs;

    return now == opened;
}

juce::int64 ReadOnlyFile::read (juce::int64 offset, void* buffer, size_t bytes) const
{
    if (handle < 0 || offset < 0)
        return -1;

    for (;;)
    {
        const auto n = ::pread (handle, buffer, bytes, (off_t) offset);

        if (n >= 0 || errno != EINTR)
            return (juce::int64) n;
    }
}

bool ReadOnlyFile::readAll (juce::MemoryBlock& into, juce::int64 limit) const
{
    if (! isOpen() || opened.size > limit)
        return false;

    into.setSize ((size_t) opened.size);

    for (juce::int64 got = 0; got < opened.size;)
    {
        const auto n = read (got, static_cast<char*> (into.getData()) + got, (size_t) (opened.size - got));

        if (n <= 0)
            return false;

        got += n;
    }

    return true;
}
}
