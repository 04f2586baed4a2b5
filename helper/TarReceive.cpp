/*
 * Rebuilds a folder tree from a tar stream, one entry at a time, stopping at the first thing it
 * refuses. libarchive pulls bytes through readBlock, splitPath checks the entry's name, openParent
 * walks to the folder that will hold it, and the entry is then made relative to that descriptor.
 * The Source is shared by the read callback and the code that words a refusal, and one byte budget
 * runs down across the files.
 */
#include "TarReceive.h"

#include "Fd.h"
#include "platform/linux/StreamEnd.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

namespace
{
    constexpr size_t maxPathBytes = 4096;
    // Must stay below the 256 levels that TreeRemove.cpp and TreeSync.cpp descend, or a tree
    // accepted here could be neither synced nor removed in full.
    constexpr size_t maxDepth = 128;
    constexpr std::uint64_t writeBehindBytes = 8 << 20;

    // Reads the stream, giving up when nothing arrives for the idle limit.
    struct Source
    {
        int fd;
        int idleLimitMs;
        // Set by readBlock and read after a libarchive call fails, since the library's result code
        // does not tell a silent stream from a damaged one.
        bool stalled = false;
        char block[64 * 1024];
    };

    // To libarchive a positive result is a byte count, 0 the end of the stream and a negative one
    // an error. The block is reused by the next call.
    la_ssize_t readBlock (archive* a, void* opaque, const void** data)
    {
        auto& source = *static_cast<Source*> (opaque);
        pollfd waiting { source.fd, POLLIN, 0 };

        for (;;)
        {
            // The limit starts afresh on each pass, so it bounds one silence and not the whole
            // transfer.
            const auto ready = ::poll (&waiting, 1, source.idleLimitMs);

            if (ready < 0 && errno == EINTR)
                continue;

            if (ready == 0)
            {
                source.stalled = true;
                archive_set_error (a, ETIMEDOUT, "the stream stopped");
                return -1;
            }

            const auto n = ::read (source.fd, source.block, sizeof (source.block));

            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;

            *data = source.block;
            return n;
        }
    }

    struct ArchiveCloser
    {
        void operator() (archive* a) const { archive_read_free (a); }
    };

    // Cuts at each slash and refuses parts that are not plain names. "a/b/" gives a and b: the
    // third pass starts at 4, the path's size, and stops at the empty part. "a//b" is refused, as
    // its empty part is not at the end.
    bool splitPath (const std::string& path, std::vector<std::string>& parts)
    {
        if (path.empty() || path.size() > maxPathBytes || path.front() == '/')
            return false;

        size_t start = 0;

        while (start <= path.size())
        {
            auto end = path.find ('/', start);
            if (end == std::string::npos)
                end = path.size();

            const auto part = path.substr (start, end - start);

            // A trailing slash (how folders are often written) ends the name.
            if (part.empty() && end == path.size() && ! parts.empty())
                break;

            if (part.empty() || part == "." || part == ".." || part.find ('\0') != std::string::npos)
                return false;

            parts.push_back (part);
            start = end + 1;
        }

        return ! parts.empty() && parts.size() <= maxDepth;
    }

    // The folder that will hold the last part, reached from the staging folder
    // without following any link: every folder on the way came from the stream.
    Fd openParent (int stagingFd, const std::vector<std::string>& parts)
    {
        Fd current (::dup (stagingFd));

        // Stops before the last part: for A/B/c it opens A, then B. A link or a folder not yet
        // made gives an invalid result, which receiveTree reports as an entry before its folder.
        for (size_t i = 0; i + 1 < parts.size() && current.valid(); ++i)
            current = Fd (::openat (current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

        return current;
    }

    bool writeAll (int fd, const char* data, size_t size, off_t offset)
    {
        while (size > 0)
        {
            const auto written = ::pwrite (fd, data, size, offset);

            if (written < 0 && errno == EINTR)
                continue;

            // A result of 0 counts as failure too, since trying again might never end.
            if (written <= 0)
                return false;

            data += written;
            size -= (size_t) written;
            offset += written;
        }

        return true;
    }

    std::string systemReason (const char* what)
    {
        return std::string (what) + " (" + std::strerror (errno) + ")";
    }

    // Writes the data of the entry whose header was read last. The budget is lowered only once the
    // data is complete, and a failure can leave a partial file behind.
    bool receiveFile (archive* in, const Source& source, int parentFd, const std::string& name, mode_t mode,
                      std::uint64_t& bytesLeft, std::string& reason)
    {
        // O_EXCL makes an existing name of any kind an error, a link included, so an entry can
        // neither replace an earlier one nor write through it.
        Fd file (::openat (parentFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));

        if (! file.valid())
        {
            reason = errno == EEXIST ? "it gives the name " + name + " twice" : systemReason ("a file could not be made");
            return false;
        }

        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        std::uint64_t end = 0, handedOver = 0;

        for (;;)
        {
            const auto r = archive_read_data_block (in, &block, &size, &offset);

            if (r == ARCHIVE_EOF)
                break;

            if (r != ARCHIVE_OK)
            {
                reason = source.stalled ? "it stopped arriving" : "it is cut off or damaged";
                return false;
            }

            // Judged before the write and by position, so holes count as well: with 100 bytes
            // left, a block of 20 at offset 90 reaches 110 and is refused.
            if (offset < 0 || (std::uint64_t) offset + size > bytesLeft)
            {
                reason = "it is larger than any plug-in may be";
                return false;
            }

            if (! writeAll (file.get(), static_cast<const char*> (block), size, (off_t) offset))
            {
                reason = systemReason ("it could not be written");
                return false;
            }

            end = std::max<std::uint64_t> (end, (std::uint64_t) offset + size);

            // Sent on to the disk while the stream goes on, so that the sync
            // before the swap has little left to wait for.
            if (end - handedOver >= writeBehindBytes)
            {
                ::sync_file_range (file.get(), (off_t) handedOver, (off_t) (end - handedOver), SYNC_FILE_RANGE_WRITE);
                handedOver = end;
            }
        }

        // Charged by length and not by data: a single byte at offset 999 costs 1000.
        bytesLeft -= std::min (bytesLeft, end);

        // A sparse file may end in a hole that no block covers. The sync comes
        // with the swap, for the whole tree at once.
        if (::ftruncate (file.get(), (off_t) end) != 0 || ::fchown (file.get(), 0, 0) != 0
            || ::fchmod (file.get(), mode) != 0)
        {
            reason = systemReason ("it could not be written");
            return false;
        }

        return true;
    }
}

bool receiveTree (int input, int stagingFd, const std::vector<std::string>& tops,
                  const ReceiveLimits& limits, std::string& reason)
{
    std::unique_ptr<archive, ArchiveCloser> in (archive_read_new());

    // Plain tar only: no compression to unpack, no other format to parse.
    const auto source = std::make_unique<Source> (Source { input, limits.idleLimitMs });

    if (in == nullptr || archive_read_support_format_tar (in.get()) != ARCHIVE_OK
        || archive_read_open (in.get(), source.get(), nullptr, readBlock, nullptr) != ARCHIVE_OK)
    {
        reason = source->stalled ? "it stopped arriving" : "it is no tar stream";
        return false;
    }

    std::vector<bool> seen (tops.size(), false);
    bool ended = false;
    std::uint64_t bytesLeft = limits.maxBytes;
    std::uint64_t entries = 0;

    for (;;)
    {
        archive_entry* entry = nullptr;
        const auto r = archive_read_next_header (in.get(), &entry);

        if (r == ARCHIVE_EOF)
            break;

        if (r != ARCHIVE_OK)
        {
            reason = source->stalled ? "it stopped arriving" : "it is cut off or damaged";
            return false;
        }

        // Stands before the test for the end entry, so a second end entry is refused too.
        if (ended)
        {
            reason = "it goes on after its end";
            return false;
        }

        // Tested ahead of the count and the name checks, as the end entry belongs to no top
        // folder. One with data or of another type goes on to the ordinary checks.
        if (archive_entry_pathname (entry) != nullptr && std::strcmp (archive_entry_pathname (entry), platform::bundleStreamEnd) == 0
            && archive_entry_filetype (entry) == AE_IFREG && archive_entry_size (entry) == 0)
        {
            ended = true;
            continue;
        }

        // With the default of 200000, the 200001st entry is refused; folders and links count like
        // files.
        if (++entries > limits.maxEntries)
        {
            reason = "it holds more files than any plug-in may";
            return false;
        }

        const char* rawPath = archive_entry_pathname (entry);
        std::vector<std::string> parts;

        if (rawPath == nullptr || ! splitPath (rawPath, parts))
        {
            reason = "it holds a name that leads out of its folder";
            return false;
        }

        // The names in tops must differ: find stops at the first match, so a second copy would
        // never be marked seen and the stream would be refused at the end.
        const auto top = std::find (tops.begin(), tops.end(), parts[0]);

        if (top == tops.end())
        {
            reason = "it holds something other than what was named (" + parts[0] + ")";
            return false;
        }

        const auto topIndex = (size_t) (top - tops.begin());
        const auto type = archive_entry_filetype (entry);
        const auto givenMode = archive_entry_mode (entry);

        // Asked before the type, because a hard link can be listed as a regular file.
        if (archive_entry_hardlink (entry) != nullptr)
        {
            reason = "it holds a hard link (" + std::string (rawPath) + ")";
            return false;
        }

        if ((givenMode & (S_ISUID | S_ISGID)) != 0)
        {
            reason = "it holds a file that would run with another user's rights (" + std::string (rawPath) + ")";
            return false;
        }

        if (type != AE_IFDIR && type != AE_IFREG && type != AE_IFLNK)
        {
            reason = "it holds a device, pipe or socket (" + std::string (rawPath) + ")";
            return false;
        }

        if (parts.size() == 1)
        {
            if (type != AE_IFDIR)
            {
                reason = parts[0] + " is no folder";
                return false;
            }

            seen[topIndex] = true;
        }
        else if (! seen[topIndex])
        {
            reason = "it gives " + std::string (rawPath) + " before its folder";
            return false;
        }

        const Fd parent = openParent (stagingFd, parts);

        if (! parent.valid())
        {
            reason = "it gives " + std::string (rawPath) + " before its folder";
            return false;
        }

        const auto& name = parts.back();

        if (type == AE_IFDIR)
        {
            if (::mkdirat (parent.get(), name.c_str(), 0755) != 0)
            {
                reason = errno == EEXIST ? "it gives the name " + std::string (rawPath) + " twice"
                                         : systemReason ("a folder could not be made");
                return false;
            }

            // The umask may have taken bits from the mode given to mkdirat, so it is set again in
            // full.
            if (::fchownat (parent.get(), name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0
                || ::fchmodat (parent.get(), name.c_str(), 0755, 0) != 0)
            {
                reason = systemReason ("a folder could not be made");
                return false;
            }
        }
        else if (type == AE_IFLNK)
        {
            const char* target = archive_entry_symlink (entry);

            // Judges the form only: "../Resources/x" passes, and where it leads is not worked out
            // here.
            if (target == nullptr || *target == '\0' || *target == '/' || std::strlen (target) > maxPathBytes)
            {
                reason = "it holds a link that leads out of its folder (" + std::string (rawPath) + ")";
                return false;
            }

            // AT_SYMLINK_NOFOLLOW gives root the link itself and not what it points at; the target
            // need not exist yet.
            if (::symlinkat (target, parent.get(), name.c_str()) != 0
                || ::fchownat (parent.get(), name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0)
            {
                reason = errno == EEXIST ? "it gives the name " + std::string (rawPath) + " twice"
                                         : systemReason ("a link could not be made");
                return false;
            }
        }
        else
        {
            // 0700 becomes 0755 and 0640 becomes 0644; the stream's other bits are dropped.
            const mode_t mode = (givenMode & 0111) != 0 ? 0755 : 0644;

            if (! receiveFile (in.get(), *source, parent.get(), name, mode, bytesLeft, reason))
                return false;
        }
    }

    if (! ended)
    {
        reason = "it is cut off or damaged";
        return false;
    }

    // With tops empty this passes, but then only the end entry can have come, as anything else was
    // refused above.
    for (size_t i = 0; i < tops.size(); ++i)
        if (! seen[i])
        {
            reason = "it does not hold " + tops[i];
            return false;
        }

    return true;
}
