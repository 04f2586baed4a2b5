#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** True when the folder is a real folder (not a symbolic link) that belongs
        to the current user and that no other user may write to. */
    bool isPrivateFolder (const juce::File& folder);

    /** True when `folder` lies inside `top` and every folder from `top` down
        to `folder`, both included, is a real folder (not a symbolic link) that
        belongs to the current user: a path along which nothing leads into
        another user's files. */
    bool isOwnPathBelow (const juce::File& top, const juce::File& folder);
}
