#pragma once

#include "Fd.h"

#include <cstdint>
#include <string>

/** How an archive may arrive: bounded in size, and in time by its size, so
    that a caller that trickles it cannot keep a helper running for ever. */
struct IntakeLimits
{
    std::uint64_t maxBytes = std::uint64_t (8) << 30;

    /** Free space the file system keeps beyond the archive, for its unpacked bundles first. */
    std::uint64_t spareBytes = std::uint64_t (64) << 20;

    /** How long the caller may stay silent. */
    int idleLimitMs = 60000;

    /** The whole archive must have arrived within the grace time plus its
        size at this rate, and within the longest time whatever its size. */
    int graceMs = 60000;
    std::uint64_t leastBytesPerSecond = 256 * 1024;
    int longestMs = 60 * 60 * 1000;
};

/** Reads exactly `size` bytes from `input` into a file of root's in the
    folder open as `folderFd` that has no name (nobody can open or change it,
    and it goes with the helper however that ends), taking its SHA-256 as the
    bytes arrive. The space is reserved before a byte is read, after a look
    at the free space that no other helper makes at the same time, so that
    helpers taking in archives together never fill the file system. On
    success `archive` is that file, open for reading from its start, and
    `sha256` the digest in lowercase hexadecimal. False with the
    reason, as a phrase for "… was refused: REASON.", when the archive is
    larger than the limits or the file system's free space allow, is shorter
    or longer than `size`, or arrives too slowly. */
bool takeInArchive (int input, int folderFd, std::uint64_t size, const IntakeLimits& limits,
                    Fd& archive, std::string& sha256, std::string& reason);
