#pragma once

#include "Fd.h"

#include <string>

/** Opens an absolute folder path one component at a time, never following a
    link, and requires every folder on the way, and the folder itself, to be
    root's and not writable by group or others (a folder on the way may be
    sticky instead, as /tmp is): whoever could change any of them could swap
    what root places. With `create`, a missing last folder is
    made (root's, 0755). False with a sentence when it cannot. */
bool openTrustedFolder (const std::string& path, bool create, Fd& folder, std::string& sentence);
