#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** How much one stream may bring: bounded, since it lands in a system folder as root. */
struct ReceiveLimits
{
    std::uint64_t maxBytes = std::uint64_t (8) << 30;
    std::uint64_t maxEntries = 200000;
};

/** Rebuilds the tar stream read from `input` inside the folder open as
    `stagingFd`. It must hold exactly the folders named in `tops` at its top
    level, each given before what lies in it, with folders, regular files and
    relative links only: no hard links, devices, pipes or sockets, no set-user
    or set-group bits, no name given twice, no absolute name and no "..";
    and it must end with the end entry of StreamEnd.h, so that a cut between
    two entries is caught.
    Everything is made root's with fixed modes (folders 0755, files 0755 when
    the stream gives any execute bit, else 0644). Every write is checked.
    False with the reason, as a phrase for "… was refused: REASON.", when the
    stream breaks any of this or cannot be written; what was made stays in
    the staging folder for its owner to remove. */
bool receiveTree (int input, int stagingFd, const std::vector<std::string>& tops,
                  const ReceiveLimits& limits, std::string& reason);
