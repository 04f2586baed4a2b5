#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

/** How much one archive may unpack to: bounded, since it lands in a system folder as root. */
struct UnpackLimits
{
    std::uint64_t maxBytes = std::uint64_t (8) << 30;
    std::uint64_t maxEntries = 200000;
};

/** The single top-level folder of the ZIP archive open as `archiveFd` whose
    name ends in `suffix` (an update image's application); empty with the
    reason, as for unpackTops, when there is none, more than one, or the
    archive cannot be read. */
std::string onlyTopEndingIn (int archiveFd, const std::string& suffix, std::string& reason);

/** Unpacks, from the ZIP archive open as `archiveFd` (read through its
    central directory), the top-level folders named by the first of each pair
    of `tops`, each under the second name, inside the folder open as
    `stagingFd`; whatever else the archive holds is passed over. Each must be
    a folder holding folders, regular files and relative links only: no hard
    links, devices, pipes or sockets, no set-user or set-group bits, no name
    given twice, none absolute, with a ".." or an empty part, none that is not
    valid UTF-8 or holds a control character, and nothing at or below a link
    the archive makes. Folders missing from the archive are made on the way.
    Everything is made root's with fixed modes (folders 0755, files 0755 when
    the archive gives any execute bit, else 0644). Every write is checked.
    False with the reason, as a phrase for "… was refused: REASON.", when the
    archive breaks any of this or cannot be written; what was made stays in
    the staging folder for its owner to remove. */
bool unpackTops (int archiveFd, int stagingFd, const std::vector<std::pair<std::string, std::string>>& tops,
                 const UnpackLimits& limits, std::string& reason);
