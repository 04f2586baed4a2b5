#include "platform/linux/BundleStream.h"

#include "platform/linux/StreamEnd.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <locale.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform
{
namespace
{
    struct WriterCloser
    {
        void operator() (archive* a) const { archive_write_free (a); }
    };

    struct OpenFile
    {
        int fd;
        ~OpenFile() { if (fd >= 0) ::close (fd); }
    };

    struct EntryCloser
    {
        void operator() (archive_entry* e) const { archive_entry_free (e); }
    };

    // libarchive's write callback: it loops because a stream socket may take only part of a block,
    // and reports the full size only once all of it is sent. A send of 0 counts as failure, so the
    // loop cannot spin.
    la_ssize_t sendBlock (archive*, void* socket, const void* data, size_t size)
    {
        const auto fd = *static_cast<int*> (socket);
        size_t sent = 0;

        while (sent < size)
        {
            const auto n = ::send (fd, static_cast<const char*> (data) + sent, size - sent, MSG_NOSIGNAL);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return -1;

            sent += (size_t) n;
        }

        return (la_ssize_t) size;
    }

    // Adds one file system object under `name`. It uses lstat, so a link is described itself and
    // not its target; the mask 0777 drops the setuid, setgid and sticky bits.
    bool writeEntry (archive* out, const fs::path& path, const std::string& name)
    {
        struct stat info {};

        if (::lstat (path.c_str(), &info) != 0)
            return false;

        const std::unique_ptr<archive_entry, EntryCloser> entry (archive_entry_new());
        archive_entry_set_pathname_utf8 (entry.get(), name.c_str());
        archive_entry_set_perm (entry.get(), info.st_mode & 0777);

        if (S_ISDIR (info.st_mode))
        {
            archive_entry_set_filetype (entry.get(), AE_IFDIR);
            return archive_write_header (out, entry.get()) == ARCHIVE_OK;
        }

        if (S_ISLNK (info.st_mode))
        {
            std::error_code ec;
            const auto target = fs::read_symlink (path, ec);
            archive_entry_set_filetype (entry.get(), AE_IFLNK);
            archive_entry_set_symlink_utf8 (entry.get(), target.c_str());
            return ! ec && archive_write_header (out, entry.get()) == ARCHIVE_OK;
        }

        // Anything else the caller's checks let through is left to the reader to refuse.
        if (! S_ISREG (info.st_mode))
        {
            archive_entry_set_filetype (entry.get(), info.st_mode & S_IFMT);
            return archive_write_header (out, entry.get()) == ARCHIVE_OK;
        }

        // The file read is the one looked at: no link, pipe or other file swapped in since.
        const OpenFile file { ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) };
        const int fd = file.fd;
        struct stat opened {};

        if (fd < 0)
            return false;

        if (::fstat (fd, &opened) != 0 || ! S_ISREG (opened.st_mode) || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino)
            return false;

        archive_entry_set_filetype (entry.get(), AE_IFREG);
        // The size comes from the opened file, not the earlier lstat, because the header promises
        // exactly this many bytes. What is appended later is not sent; a file that shrinks gives a
        // read of 0 below and fails the entry. 150000 bytes go as 65536, 65536 and 18928.
        archive_entry_set_size (entry.get(), opened.st_size);

        if (archive_write_header (out, entry.get()) != ARCHIVE_OK)
            return false;

        char block[64 * 1024];
        la_int64_t left = opened.st_size;

        while (left > 0)
        {
            const auto got = ::read (fd, block, (size_t) std::min<la_int64_t> (left, sizeof (block)));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0 || archive_write_data (out, block, (size_t) got) != got)
                return false;

            left -= got;
        }

        return true;
    }

    // libarchive turns names into the locale's character set, and JUCE leaves
    // the process in "C", where a name beyond ASCII has no form at all.
    struct Utf8Names
    {
        // Declared before `before`, whose initialiser needs it. uselocale changes the calling
        // thread alone; if the locale cannot be made, the thread keeps the one it has.
        locale_t utf8 = ::newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) nullptr);
        locale_t before = utf8 != (locale_t) nullptr ? ::uselocale (utf8) : (locale_t) nullptr;

        ~Utf8Names()
        {
            // The old locale goes back first: one still in use must not be freed.
            if (utf8 != (locale_t) nullptr)
            {
                ::uselocale (before);
                ::freelocale (utf8);
            }
        }
    };
}

bool writeBundleStream (int socket, const std::vector<StreamedTree>& trees)
{
    // Declared ahead of the archive, so the UTF-8 locale is still in force when the archive is
    // freed.
    const Utf8Names names;
    const std::unique_ptr<archive, WriterCloser> out (archive_write_new());
    int fd = socket;

    // Blocks of 1 MB rather than tar's 10 KB: a large plug-in goes in a few
    // hundred writes, not tens of thousands; the last block is not padded.
    if (out == nullptr || archive_write_set_format_pax_restricted (out.get()) != ARCHIVE_OK
        || archive_write_set_bytes_per_block (out.get(), 1 << 20) != ARCHIVE_OK
        || archive_write_set_bytes_in_last_block (out.get(), 1) != ARCHIVE_OK
        || archive_write_open2 (out.get(), &fd, nullptr, sendBlock, nullptr, nullptr) != ARCHIVE_OK)
        return false;

    for (const auto& tree : trees)
    {
        const fs::path root (tree.folder.getFullPathName().toStdString());
        const auto top = tree.name.toStdString();

        if (! writeEntry (out.get(), root, top))
            return false;

        std::error_code ec;

        // Links to folders are not followed, so they go out as links. With root /a/P and name Q,
        // the file /a/P/x/y becomes Q/x/y.
        for (fs::recursive_directory_iterator it (root, ec), end; it != end; it.increment (ec))
        {
            if (ec || ! writeEntry (out.get(), it->path(), top + "/" + it->path().lexically_relative (root).string()))
                return false;
        }

        // An error in opening or advancing also makes the iterator equal to `end`, so only `ec`
        // tells a broken walk from a finished one.
        if (ec)
            return false;
    }

    const std::unique_ptr<archive_entry, EntryCloser> end (archive_entry_new());
    archive_entry_set_pathname (end.get(), bundleStreamEnd);
    archive_entry_set_filetype (end.get(), AE_IFREG);
    archive_entry_set_perm (end.get(), 0644);
    archive_entry_set_size (end.get(), 0);

    // Closing sends what is still buffered, so its result counts as well.
    return archive_write_header (out.get(), end.get()) == ARCHIVE_OK && archive_write_close (out.get()) == ARCHIVE_OK;
}
}
