#include "platform/TempFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
    // The lock is taken after the file appears, so a cleaner may have deleted
    // the name in between; the claim counts only while the name still leads
    // to the file that is locked.
    bool nameLeadsTo (const juce::File& file, int fd)
    {
        struct stat byName {}, byHandle {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &byName) == 0
            && ::fstat (fd, &byHandle) == 0
            && byName.st_dev == byHandle.st_dev
            && byName.st_ino == byHandle.st_ino;
    }
}

ClaimedFile::ClaimedFile (const juce::File& folder, const juce::String& prefix, const juce::String& suffix)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = folder.getChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()) + suffix);
        const int handle = ::open (candidate.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (handle < 0)
        {
            if (errno == EEXIST)
                continue;

            return;
        }

        if (::flock (handle, LOCK_EX) == 0 && nameLeadsTo (candidate, handle))
        {
            file = candidate;
            fd = handle;
            return;
        }

        ::close (handle);
    }
}

ClaimedFile::~ClaimedFile()
{
    if (fd < 0)
        return;

    // Deleted while still locked, so no cleaner can mistake it for a leftover meanwhile.
    if (nameLeadsTo (file, fd))
        ::unlink (file.getFullPathName().toRawUTF8());

    ::close (fd);
}

HeldFile::HeldFile (const juce::File& f) : file (f)
{
    const int handle = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);

    if (handle < 0)
        return;

    struct stat info {};

    // A holder that deleted the name before this lock was granted leaves an
    // unnamed file behind it, which holds nothing.
    if (::fstat (handle, &info) == 0 && S_ISREG (info.st_mode)
        && ::flock (handle, LOCK_EX | LOCK_NB) == 0 && nameLeadsTo (file, handle))
    {
        fd = handle;
        return;
    }

    ::close (handle);
}

HeldFile::~HeldFile()
{
    if (fd >= 0)
        ::close (fd);
}

void HeldFile::remove()
{
    if (fd < 0)
        return;

    ::unlink (file.getFullPathName().toRawUTF8());
    ::close (fd);
    fd = -1;
}

void removeUnclaimedFiles (const juce::File& folder, const juce::String& prefix, const juce::String& suffix)
{
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, prefix + "*" + suffix, juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const int handle = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (handle < 0)
            continue;

        if (::flock (handle, LOCK_EX | LOCK_NB) == 0 && nameLeadsTo (file, handle))
            ::unlink (file.getFullPathName().toRawUTF8());

        ::close (handle);
    }
}

ClaimedFolder::ClaimedFolder (const juce::File& parent, const juce::String& prefix)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto candidate = parent.getChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        const auto path = candidate.getFullPathName().toRawUTF8();

        if (::mkdir (path, 0700) != 0)
        {
            if (errno == EEXIST)
                continue;

            return;
        }

        const int handle = ::open (path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

        // A cleaner may have taken it as a leftover before the claim: then another name.
        if (handle >= 0 && ::flock (handle, LOCK_EX) == 0 && nameLeadsTo (candidate, handle))
        {
            folder = candidate;
            fd = handle;
            return;
        }

        if (handle >= 0)
            ::close (handle);
    }
}

ClaimedFolder::~ClaimedFolder()
{
    if (fd < 0)
        return;

    // Deleted while still claimed, so no cleaner takes it for a leftover meanwhile.
    if (nameLeadsTo (folder, fd))
        folder.deleteRecursively();

    ::close (fd);
}

void removeUnclaimedFolders (const juce::File& parent, const juce::String& prefix)
{
    for (const auto& entry : juce::RangedDirectoryIterator (parent, false, prefix + "*", juce::File::findFilesAndDirectories))
    {
        const auto item = entry.getFile();

        // A link claims nothing.
        if (item.isSymbolicLink())
        {
            item.deleteFile();
            continue;
        }

        const int handle = ::open (item.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (handle < 0)
            continue;

        if (::flock (handle, LOCK_EX | LOCK_NB) == 0 && nameLeadsTo (item, handle))
            item.deleteRecursively();

        ::close (handle);
    }
}
}
