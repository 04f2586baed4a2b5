#pragma once

#include <string>

/** Writes the entry `name` of the folder open as `parentFd`, and everything
    below it, to the disk (fsync on each folder and regular file, never
    following a link), so that it is whole there before it is put in place.
    Unlike syncfs, it writes nothing else of the file system, such as a
    caller's large temporary files. False when any of it could not be written. */
bool syncTree (int parentFd, const std::string& name);
