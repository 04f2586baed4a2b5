/*
 * Unpacks chosen top-level folders of a ZIP into a staging folder, as files of root's with modes
 * set here. onlyTopEndingIn reads headers alone to find the one top with a given suffix, while
 * unpackTops walks the archive, renames the wanted tops and passes their entries to unpackEntry.
 * That function makes folders and links itself and leaves contents to unpackFile, with openParent
 * reaching the place of each. One byte budget runs through all entries. The first problem ends the
 * run with a reason, and what was already made stays in the staging folder for the caller to clear
 * away.
 */
#include "BundleUnpack.h"

#include "BundleName.h"
#include "Fd.h"
#include "FullWrite.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr size_t maxPathBytes = 4096;
    constexpr size_t maxDepth = 128;
    constexpr std::uint64_t writeBehindBytes = 8 << 20;

    struct ArchiveCloser
    {
        void operator() (archive* a) const { archive_read_free (a); }
    };

    using Reader = std::unique_ptr<archive, ArchiveCloser>;

    // ZIP through its central directory only, names taken as the UTF-8 bytes
    // they are: the application checked the same directory before it asked.
    Reader openZip (int archiveFd)
    {
        // Each pass starts with its own reader at offset 0, so one descriptor can serve
        // onlyTopEndingIn and then unpackTops. Freeing the reader does not close that descriptor.
        Reader in (archive_read_new());

        if (in == nullptr || ::lseek (archiveFd, 0, SEEK_SET) != 0
            || archive_read_support_format_zip_seekable (in.get()) != ARCHIVE_OK
            || archive_read_set_options (in.get(), "hdrcharset=UTF-8") != ARCHIVE_OK
            || archive_read_open_fd (in.get(), archiveFd, 64 * 1024) != ARCHIVE_OK)
            return nullptr;

        return in;
    }

    // The parts of an entry's name; a folder's trailing slash ends it.
    bool splitPath (const std::string& path, std::vector<std::string>& parts)
    {
        // Splits without judging the parts: "a/b/" gives a and b, while "a//b" keeps an empty
        // middle part and ".." stays as it is. unpackTops has isCleanPart refuse those in the tops
        // it unpacks.
        if (path.empty() || path.size() > maxPathBytes || path.front() == '/')
            return false;

        size_t start = 0;

        while (start < path.size())
        {
            auto end = path.find ('/', start);
            if (end == std::string::npos)
                end = path.size();

            parts.push_back (path.substr (start, end - start));
            start = end + 1;
        }

        return ! parts.empty() && parts.size() <= maxDepth;
    }

    // Reads errno, so it must be called before anything else can change it.
    std::string systemReason (const char* what)
    {
        return std::string (what) + " (" + std::strerror (errno) + ")";
    }

    // The umask may take bits from the mode given to mkdirat, so it is set again. A name already
    // present fails with EEXIST, which unpackEntry reads from errno.
    bool makeFolder (int parentFd, const std::string& name)
    {
        return ::mkdirat (parentFd, name.c_str(), 0755) == 0
            && ::fchownat (parentFd, name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) == 0
            && ::fchmodat (parentFd, name.c_str(), 0755, 0) == 0;
    }

    // The folder that will hold the last part, reached from the staging folder
    // without following any link; folders the archive leaves out are made.
    Fd openParent (int stagingFd, const std::vector<std::string>& parts, std::string& reason)
    {
        // A duplicate, so that the walk can replace its descriptor at each level while the caller
        // keeps the staging folder's.
        Fd current (::dup (stagingFd));

        // Stops before the last part: for X.vst3/Contents/a.so it opens X.vst3, then Contents. A
        // path of one part yields the staging folder itself.
        for (size_t i = 0; i + 1 < parts.size() && current.valid(); ++i)
        {
            // With O_NOFOLLOW a link made by an earlier entry fails to open here, so a later entry
            // cannot be written through it.
            Fd next (::openat (current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

            if (! next.valid() && errno == ENOENT)
            {
                if (! makeFolder (current.get(), parts[i]))
                {
                    reason = systemReason ("a folder could not be made");
                    return Fd();
                }

                next = Fd (::openat (current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            }

            if (! next.valid())
                reason = "it holds something below a link or a file";

            // An invalid descriptor moved in here ends the loop and is what the caller gets.
            current = std::move (next);
        }

        return current;
    }

    // Writes the current entry's data to a new file. bytesLeft is what the whole run may still use
    // and goes down by this file's length once its data is read. The mode is applied again at the
    // end because the umask may have cut it at creation.
    bool unpackFile (archive* in, int parentFd, const std::string& name, mode_t mode,
                     std::uint64_t& bytesLeft, std::string& reason)
    {
        Fd file (::openat (parentFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));

        if (! file.valid())
        {
            // O_EXCL makes a second entry of the same name an error, so it cannot replace the
            // first one's contents.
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
                reason = "it is damaged";
                return false;
            }

            // Measures how far the file reaches, holes included, not the bytes written. With 100
            // left, a block of 20 at offset 90 reaches 110 and is refused before it is written.
            if (offset < 0 || (std::uint64_t) offset + size > bytesLeft)
            {
                reason = "it is larger than any plug-in may be";
                return false;
            }

            if (! writeAllAt (file.get(), block, size, (off_t) offset))
            {
                reason = systemReason ("it could not be written");
                return false;
            }

            // The furthest point reached, which becomes the file's length in ftruncate below.
            end = std::max<std::uint64_t> (end, (std::uint64_t) offset + size);

            // Sent on to the disk while the unpacking goes on, so that the
            // sync before the swap has little left to wait for.
            if (end - handedOver >= writeBehindBytes)
            {
                ::sync_file_range (file.get(), (off_t) handedOver, (off_t) (end - handedOver), SYNC_FILE_RANGE_WRITE);
                handedOver = end;
            }
        }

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

    // One entry below a wanted top, made at `parts` inside the staging folder.
    bool unpackEntry (archive* in, archive_entry* entry, int stagingFd, const std::vector<std::string>& parts,
                      const std::string& shownPath, std::uint64_t& bytesLeft, std::string& reason)
    {
        // The checks on kind and mode come before openParent, so a refused entry does not leave
        // new parent folders behind.
        const auto type = archive_entry_filetype (entry);
        const auto givenMode = archive_entry_mode (entry);

        // A hard link would be a second name for some other file, named by path, and not content
        // of its own.
        if (archive_entry_hardlink (entry) != nullptr)
        {
            reason = "it holds a hard link (" + shownPath + ")";
            return false;
        }

        // Refused outright, although the modes set below would drop these bits anyway.
        if ((givenMode & (S_ISUID | S_ISGID)) != 0)
        {
            reason = "it holds a file that would run with another user's rights (" + shownPath + ")";
            return false;
        }

        if (type != AE_IFDIR && type != AE_IFREG && type != AE_IFLNK)
        {
            reason = "it holds a device, pipe or socket (" + shownPath + ")";
            return false;
        }

        // A top has to be a real folder: a link in its place would become the bundle itself.
        if (parts.size() == 1 && type != AE_IFDIR)
        {
            reason = parts[0] + " is no folder";
            return false;
        }

        const Fd parent = openParent (stagingFd, parts, reason);

        if (! parent.valid())
        {
            // openParent gives no reason when duplicating the staging descriptor fails.
            if (reason.empty())
                reason = "it holds something below a link or a file";
            return false;
        }

        const auto& name = parts.back();

        if (type == AE_IFDIR)
        {
            // A folder listed twice is accepted, unlike a file or a link, because an earlier entry
            // below it may already have made it. If a file or link holds the name, makeFolder
            // fails with EEXIST.
            struct stat existing {};

            // Made on the way for an entry that came first.
            if (::fstatat (parent.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (existing.st_mode))
                return true;

            if (! makeFolder (parent.get(), name))
            {
                reason = errno == EEXIST ? "it gives the name " + shownPath + " twice" : systemReason ("a folder could not be made");
                return false;
            }

            return true;
        }

        if (type == AE_IFLNK)
        {
            const char* target = archive_entry_symlink (entry);

            // The target is stored as text and not resolved here. Empty, absolute and overlong
            // ones are refused.
            if (target == nullptr || *target == '\0' || *target == '/' || std::strlen (target) > maxPathBytes)
            {
                reason = "it holds a link that leads out of its folder (" + shownPath + ")";
                return false;
            }

            if (::symlinkat (target, parent.get(), name.c_str()) != 0
                || ::fchownat (parent.get(), name.c_str(), 0, 0, AT_SYMLINK_NOFOLLOW) != 0)
            {
                reason = errno == EEXIST ? "it gives the name " + shownPath + " twice" : systemReason ("a link could not be made");
                return false;
            }

            return true;
        }

        // Of the archive's mode only the question of execution counts: 0700 becomes 0755, and 0664
        // becomes 0644.
        return unpackFile (in, parent.get(), name, (givenMode & 0111) != 0 ? 0755 : 0644, bytesLeft, reason);
    }

    // The name of an entry as the sentence may show it: control characters never reach it.
    std::string shown (const std::string& path)
    {
        // Keeps the sentence short, and a line break in a name shows as "?".
        std::string text = path.substr (0, 300);
        for (auto& c : text)
            if ((unsigned char) c < 0x20 || c == 0x7f)
                c = '?';
        return text;
    }
}

// Returns an empty string with the reason unless exactly one top matches. Nothing is unpacked.
std::string onlyTopEndingIn (int archiveFd, const std::string& suffix, std::string& reason)
{
    const auto in = openZip (archiveFd);

    if (in == nullptr)
    {
        reason = "it is no ZIP archive";
        return {};
    }

    std::set<std::string> found;

    for (;;)
    {
        archive_entry* entry = nullptr;
        const auto r = archive_read_next_header (in.get(), &entry);

        if (r == ARCHIVE_EOF)
            break;

        // A warning counts as damage here, while unpackTops gives it a reason of its own.
        const char* rawPath = r == ARCHIVE_OK ? archive_entry_pathname (entry) : nullptr;

        if (rawPath == nullptr)
        {
            reason = "it is damaged";
            return {};
        }

        const std::string path (rawPath);
        // Without a slash, find gives npos and the whole path is the top. The set folds the many
        // entries of one application into one name.
        const auto top = path.substr (0, path.find ('/'));

        if (top.size() > suffix.size() && top.compare (top.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.insert (top);
    }

    if (found.size() != 1)
    {
        reason = found.empty() ? "it holds no application" : "it holds more than one application";
        return {};
    }

    return *found.begin();
}

// Each pair holds the name of a top in the archive and the name it gets in the staging folder.
// Entries of other tops are passed over.
bool unpackTops (int archiveFd, int stagingFd, const std::vector<std::pair<std::string, std::string>>& tops,
                 const UnpackLimits& limits, std::string& reason)
{
    const auto in = openZip (archiveFd);

    if (in == nullptr)
    {
        reason = "it is no ZIP archive";
        return false;
    }

    // Runs parallel to tops, index for index.
    std::vector<bool> seen (tops.size(), false);
    std::uint64_t bytesLeft = limits.maxBytes;
    std::uint64_t entries = 0;

    for (;;)
    {
        archive_entry* entry = nullptr;
        const auto r = archive_read_next_header (in.get(), &entry);

        if (r == ARCHIVE_EOF)
            break;

        // libarchive warns of a name it could not read as UTF-8.
        if (r == ARCHIVE_WARN)
        {
            reason = "it holds a name that is not plain text";
            return false;
        }

        if (r != ARCHIVE_OK)
        {
            reason = "it is damaged";
            return false;
        }

        // Counts entries outside the wanted tops too, so it bounds the walk through the archive as
        // well as what is made.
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

        const auto top = std::find_if (tops.begin(), tops.end(), [&] (const auto& t) { return t.first == parts[0]; });

        if (top == tops.end())
            continue;

        // Checked before the rename below, so it covers the names from the archive. The new top
        // name is used as the caller gave it and must already be a single clean part.
        if (! std::all_of (parts.begin(), parts.end(), isCleanPart))
        {
            reason = "it holds a name that leads out of its folder or is not plain text (" + shown (rawPath) + ")";
            return false;
        }

        parts[0] = top->second;
        // Any entry at or below a top marks it, since openParent makes a top folder that the
        // archive does not list.
        seen[(size_t) (top - tops.begin())] = true;

        if (! unpackEntry (in.get(), entry, stagingFd, parts, shown (rawPath), bytesLeft, reason))
            return false;
    }

    // Reached after the whole archive has been read, because entries may come in any order.
    for (size_t i = 0; i < tops.size(); ++i)
        if (! seen[i])
        {
            reason = "it does not hold " + tops[i].first;
            return false;
        }

    return true;
}
