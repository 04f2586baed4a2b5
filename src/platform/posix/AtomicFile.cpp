#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            data += n;
            size -= (size_t) n;
        }

        return true;
    }

    bool copyAll (juce::InputStream& source, int fd)
    {
        juce::HeapBlock<char> buffer (65536);

        for (;;)
        {
            const auto n = source.read (buffer.get(), 65536);

            if (n <= 0)
                return true;

            if (! writeAll (fd, buffer.get(), (size_t) n))
                return false;
        }
    }

    // Makes the rename itself durable. Some file systems cannot sync a folder;
    // the new contents are in place by then either way, so this is not a failure.
    void syncFolder (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd >= 0)
        {
            ::fsync (fd);
            ::close (fd);
        }
    }
}

bool replaceFileAtomically (const juce::File& file, const juce::MemoryBlock& data)
{
    juce::MemoryInputStream source (data, false);
    return replaceFileAtomically (file, source);
}

bool replaceFileAtomically (const juce::File& file, juce::InputStream& source)
{
    const auto folder = file.getParentDirectory();
    auto pattern = folder.getChildFile ("." + file.getFileName() + ".XXXXXX").getFullPathName().toStdString();

    const int fd = ::mkostemp (pattern.data(), O_CLOEXEC);

    if (fd < 0)
        return false;

    // Keep the old file's permissions; a new file is readable by its owner and others, as files usually are.
    struct stat old {};
    const mode_t mode = ::stat (file.getFullPathName().toRawUTF8(), &old) == 0 ? (old.st_mode & 07777) : 0644;

    bool ok = ::fchmod (fd, mode) == 0 && copyAll (source, fd) && ::fsync (fd) == 0;

    ok = (::close (fd) == 0) && ok;
    ok = ok && ::rename (pattern.c_str(), file.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
    {
        ::unlink (pattern.c_str());
        return false;
    }

    syncFolder (folder);
    return true;
}
}
