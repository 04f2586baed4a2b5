/*
 * Keeps two small text files in one locked folder: the placed versions with their hashes, and the
 * key document in force. load fills the map that versionOf answers from, while set and trustKeys
 * read their file afresh under the lock before deciding what to write. Reading and writing go
 * through the same two helpers, which expect the folder to be open and locked already.
 */
#include "PlacedRecord.h"

#include "FullWrite.h"
#include "TrustedFolder.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr const char* fileName = "placed";
    constexpr const char* keysFileName = "keys";
    constexpr size_t maxRecordBytes = 1 << 20;

    // The folder's lock, held while this object lives.
    struct Locked
    {
        int fd;
        // Waits without a time limit; only an interrupted wait is tried again.
        explicit Locked (int folder) : fd (folder) { while (::flock (fd, LOCK_EX) != 0 && errno == EINTR) {} }
        ~Locked() { ::flock (fd, LOCK_UN); }
    };
}

// The descriptor is kept for later calls, so the checks run once per object. A failure resets it,
// and the next call starts over.
bool PlacedRecord::openFolder (std::string& sentence)
{
    if (folder.valid())
        return true;

    if (! openTrustedFolder (path, true, folder, sentence))
        return false;

    // Nobody but root may even open it, so nobody else can hold its lock.
    if (::fchmod (folder.get(), 0700) != 0)
    {
        sentence = "Couldn't keep the helper's record in " + path + " (" + std::strerror (errno) + ").";
        folder.reset();
        return false;
    }

    return true;
}

// A missing file counts as empty text and success, which is how a first run begins. After a
// failure the text may hold a part of the file and must not be used.
bool PlacedRecord::readFile (const char* name, std::string& text, std::string& sentence) const
{
    text.clear();
    const Fd file (::openat (folder.get(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));

    if (! file.valid())
    {
        if (errno == ENOENT)
            return true;

        sentence = "Couldn't read the helper's record in " + path + " (" + std::strerror (errno) + ").";
        return false;
    }

    char block[8192];

    for (ssize_t n; (n = ::read (file.get(), block, sizeof (block))) != 0;)
    {
        if (n < 0 && errno == EINTR)
            continue;

        // Exactly 1048576 bytes still pass; one more is refused, which bounds the memory used.
        if (n < 0 || text.size() + (size_t) n > maxRecordBytes)
        {
            sentence = "Couldn't read the helper's record in " + path + ".";
            return false;
        }

        text.append (block, (size_t) n);
    }

    return true;
}

// Through a new file synced and renamed over the old, so a crash leaves one or the other.
bool PlacedRecord::writeFile (const char* name, const std::string& text, std::string& sentence) const
{
    const auto newName = std::string (name) + ".new";
    const auto failed = [&]
    {
        // The sentence is built before the unlink, which could change errno.
        sentence = "Couldn't write the helper's record in " + path + " (" + std::strerror (errno) + ").";
        ::unlinkat (folder.get(), newName.c_str(), 0);
        return false;
    };

    ::unlinkat (folder.get(), newName.c_str(), 0);
    // O_EXCL demands a new file, so a leftover from a killed run has to be unlinked first.
    const Fd file (::openat (folder.get(), newName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));

    if (! file.valid() || ! writeAllAt (file.get(), text.data(), text.size(), 0) || ::fsync (file.get()) != 0
        || ::renameat (folder.get(), newName.c_str(), folder.get(), name) != 0)
        return failed();

    ::fsync (folder.get());
    return true;
}

// Call with the lock held. The map is emptied first, so after a failure it holds nothing from an
// earlier read.
bool PlacedRecord::read (std::string& sentence)
{
    entries.clear();
    std::string text;

    if (! readFile (fileName, text, sentence))
        return false;

    std::istringstream lines (text);
    for (std::string line; std::getline (lines, line);)
    {
        const auto first = line.find ('\t');
        // Adding 1 to npos would wrap to 0 and search from the start, hence the test.
        const auto second = first == std::string::npos ? std::string::npos : line.find ('\t', first + 1);

        // "app", tab, "1.2", tab, "ab12" has its tabs at 3 and 7, giving version "1.2" and hash
        // "ab12". Lines with fewer than two tabs are skipped, and a repeated key takes its last
        // line.
        if (second != std::string::npos)
            entries[line.substr (0, first)] = { line.substr (first + 1, second - first - 1), line.substr (second + 1) };
    }

    return true;
}

bool PlacedRecord::load (std::string& sentence)
{
    if (! openFolder (sentence))
        return false;

    const Locked locked (folder.get());
    return read (sentence);
}

std::string PlacedRecord::versionOf (const std::string& key) const
{
    const auto found = entries.find (key);
    return found == entries.end() ? std::string() : found->second.version;
}

bool PlacedRecord::set (const std::string& key, const std::string& version, const std::string& sha256, std::string& sentence)
{
    if (! openFolder (sentence))
        return false;

    const Locked locked (folder.get());

    // load released the lock on returning, so another run may have written since; saving the old
    // map would drop its entries.
    if (! read (sentence))
        return false;

    entries[key] = { version, sha256 };

    // Nothing is escaped, so a key or version must hold no tab or line break to read back
    // unchanged.
    std::string text;
    for (const auto& [name, entry] : entries)
        text += name + "\t" + entry.version + "\t" + entry.sha256 + "\n";

    return writeFile (fileName, text, sentence);
}

bool PlacedRecord::trustKeys (const std::string& offered, const std::string& builtInRoot, std::int64_t now,
                              std::string& trusted, std::string& sentence)
{
    if (! openFolder (sentence))
        return false;

    const Locked locked (folder.get());
    std::string kept;

    if (! readFile (keysFileName, kept, sentence))
        return false;

    // Two results are kept apart so that the final sentence describes the offered document, even
    // after the kept one was judged.
    keyDocument::Keys read, keptRead;
    const auto verdict = keyDocument::judge (offered, kept, builtInRoot, now, read);

    if (verdict == keyDocument::Verdict::accepted)
    {
        trusted = offered;
        // An unchanged document needs no write. If writing fails, trusted is already set, so
        // callers may use it only when the answer is true.
        return offered == kept || writeFile (keysFileName, offered, sentence);
    }

    // A caller that has not seen the newer document root keeps is checked against that one.
    if (! kept.empty() && keyDocument::judge (kept, kept, builtInRoot, now, keptRead) == keyDocument::Verdict::accepted)
    {
        trusted = kept;
        return true;
    }

    sentence = keyDocument::sentenceFor (verdict, read);
    return false;
}
