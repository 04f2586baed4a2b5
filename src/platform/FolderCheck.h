#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** Makes the folder (its parent must exist) the current user's alone:
        created with mode 0700 when missing, and when it exists, a real folder
        (not a symbolic link) of the current user's, set to mode 0700. False
        when it is anything else or cannot be made. */
    bool makePrivateFolder (const juce::File& folder);

    /** True when no user but the current one and the administrator can
        change the path to the folder: every folder above it (links resolved)
        belongs to one of the two, and any that others may write to has the
        sticky bit, as /tmp does. */
    bool hasSafeAncestors (const juce::File& folder);

    /** True when `folder` lies inside `top` and every folder from `top` down
        to `folder`, both included, is a real folder (not a symbolic link) that
        belongs to the current user: a path along which nothing leads into
        another user's files. */
    bool isOwnPathBelow (const juce::File& top, const juce::File& folder);
}
