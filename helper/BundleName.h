#pragma once

#include <string>

/** Whether `name` may name an entry of a folder the helper changes: one path
    component ending in `suffix` (longer than the suffix alone), no "/", no
    leading dot, valid UTF-8 without control characters, of bounded length. */
bool isBundleName (const std::string& name, const std::string& suffix);

/** Whether `name` may name one entry inside a bundle the helper unpacks: one
    path component, not "." or "..", valid UTF-8 without control characters,
    at most 255 bytes. */
bool isCleanPart (const std::string& name);
