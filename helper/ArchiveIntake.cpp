/*
 * Copies an announced number of bytes from a descriptor into an unlinked file and computes their
 * SHA-256 on the way. takeInArchive checks the size, has makeNamelessFile create the file and
 * reserveSpace claim its room, then runs one loop that waits, reads, writes and digests until the
 * input ends. Helpers taking in archives on one file system share a lock, held across the space
 * check and the reservation. The caller's archive and digest are set after the last check, so a
 * refusal leaves them as they were and fills in the reason.
 */
#include "ArchiveIntake.h"

#include "FolderChange.h"
#include "FullWrite.h"

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    struct DigestFree
    {
        void operator() (EVP_MD_CTX* c) const { EVP_MD_CTX_free (c); }
    };

    // A name of this run's own, given up as soon as the file is open.
    Fd makeNamelessFile (int folderFd)
    {
        // Eight random bytes give a name of sixteen hex digits, so a clash is unlikely. EEXIST
        // alone leads to another attempt, since any other error would come back with a new name
        // too.
        for (int attempt = 0; attempt < 16; ++attempt)
        {
            unsigned char token[8];
            if (::getrandom (token, sizeof (token), 0) != (ssize_t) sizeof (token))
                return Fd();

            std::string name = ".zav-helper-in-";
            for (const auto byte : token)
            {
                static const char hex[] = "0123456789abcdef";
                name += hex[byte >> 4];
                name += hex[byte & 15];
            }

            Fd file (::openat (folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));

            // The inode lives on through the open descriptor after the unlink, and the kernel
            // frees its space when the last descriptor closes.
            if (file.valid())
            {
                ::unlinkat (folderFd, name.c_str(), 0);
                return file;
            }

            if (errno != EEXIST)
                return Fd();
        }

        return Fd();
    }

    // Looks at the free space and takes `size` of it for the file, with no
    // other helper doing the same on that file system meanwhile.
    bool reserveSpace (int folderFd, int file, std::uint64_t size, std::uint64_t spare, std::string& reason)
    {
        struct stat folder {};
        struct statvfs space {};

        // The device number names the lock, so two folders on one file system share it, while
        // helpers on different file systems do not wait for each other.
        const Fd lock = ::fstat (folderFd, &folder) == 0 ? openHelperLock ("space-" + std::to_string ((unsigned long long) folder.st_dev) + ".lock")
                                                         : Fd();

        if (! lock.valid())
        {
            reason = "the helper's lock in /run/zuviver-helper could not be taken";
            return false;
        }

        while (::flock (lock.get(), LOCK_EX) != 0 && errno == EINTR) {}

        // f_bavail leaves out the blocks kept for root. The cast makes the product 64 bits wide. A
        // 500 MiB archive with 64 MiB spare needs 564 MiB free here.
        if (::fstatvfs (folderFd, &space) != 0 || (std::uint64_t) space.f_bavail * space.f_frsize < size + spare)
        {
            reason = "there is not enough free space for it";
            return false;
        }

        // A file system that cannot reserve still had the room a moment ago.
        const auto reserved = ::posix_fallocate (file, 0, (off_t) size);

        // posix_fallocate returns its error and does not set errno, hence strerror on the result.
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL)
        {
            reason = reserved == ENOSPC ? "there is not enough free space for it"
                                        : std::string ("it could not be written (") + std::strerror (reserved) + ")";
            return false;
        }

        return true;
    }
}

bool takeInArchive (int input, int folderFd, std::uint64_t size, const IntakeLimits& limits,
                    Fd& archive, std::string& sha256, std::string& reason)
{
    if (size == 0 || size > limits.maxBytes)
    {
        reason = size == 0 ? "it is empty" : "it is larger than any plug-in may be";
        return false;
    }

    Fd file = makeNamelessFile (folderFd);
    std::unique_ptr<EVP_MD_CTX, DigestFree> digest (EVP_MD_CTX_new());

    if (! file.valid() || digest == nullptr || EVP_DigestInit_ex (digest.get(), EVP_sha256(), nullptr) != 1)
    {
        reason = std::string ("it could not be written (") + std::strerror (errno) + ")";
        return false;
    }

    if (! reserveSpace (folderFd, file.get(), size, limits.spareBytes, reason))
        return false;

    // Whole seconds at the least rate are added to the grace time. With the default limits, 100
    // MiB gives 400 s + 60 s = 460 s, and anything under 256 KiB gets the grace time alone. For 8
    // GiB the sum is 32828 s, which the next line cuts to 3600 s. The max keeps a rate of zero
    // from dividing by zero.
    const auto byRate = std::chrono::milliseconds (limits.graceMs)
                      + std::chrono::milliseconds (size / std::max<std::uint64_t> (limits.leastBytesPerSecond, 1) * 1000);
    const auto deadline = Clock::now() + std::min<std::chrono::milliseconds> (byRate, std::chrono::milliseconds (limits.longestMs));
    std::uint64_t received = 0;
    unsigned char block[64 * 1024];

    for (;;)
    {
        // Worked out anew on each turn against a fixed deadline, so bytes that trickle in do not
        // extend it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

        if (left <= 0)
        {
            reason = "it arrived too slowly";
            return false;
        }

        pollfd waiting { input, POLLIN, 0 };
        const auto ready = ::poll (&waiting, 1, (int) std::min<long long> (left, limits.idleLimitMs));

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready == 0)
        {
            // The shorter of the two waits ran out. With 20000 ms left and an idle limit of 60000
            // ms it was the deadline, otherwise the silence.
            reason = left <= limits.idleLimitMs ? "it arrived too slowly" : "it stopped arriving";
            return false;
        }

        const auto n = ::read (input, block, sizeof (block));

        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;

        if (n < 0)
        {
            reason = "it could not be read";
            return false;
        }

        // Success needs the end of input, not just the last byte: a sender that delivers
        // everything but keeps its end open runs into the time limits above.
        if (n == 0)
            break;

        // received never exceeds size, so the subtraction cannot wrap. With 10 bytes still due, a
        // read of 11 is refused before anything of it is written.
        if ((std::uint64_t) n > size - received)
        {
            reason = "it is longer than announced";
            return false;
        }

        if (! writeAllAt (file.get(), block, (size_t) n, (off_t) received) || EVP_DigestUpdate (digest.get(), block, (size_t) n) != 1)
        {
            reason = std::string ("it could not be written (") + std::strerror (errno) + ")";
            return false;
        }

        received += (std::uint64_t) n;
    }

    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;

    if (received != size)
    {
        reason = "it is cut off";
        return false;
    }

    if (EVP_DigestFinal_ex (digest.get(), value, &length) != 1 || ::lseek (file.get(), 0, SEEK_SET) != 0)
    {
        reason = "it could not be read back";
        return false;
    }

    static const char hex[] = "0123456789abcdef";
    sha256.clear();
    for (unsigned int i = 0; i < length; ++i)
    {
        sha256 += hex[value[i] >> 4];
        sha256 += hex[value[i] & 15];
    }

    archive = std::move (file);
    return true;
}
