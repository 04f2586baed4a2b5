#pragma once

#include <string>

/** Deletes the entry `name` of the folder open as `parentFd`, with everything
    below it, working on folder descriptors and never following a link; a
    missing entry counts as deleted. False when something stayed. */
bool removeTree (int parentFd, const std::string& name);
