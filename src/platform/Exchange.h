#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** Puts `fresh` at `destination` in one step: exchanged with what is
        there (which then lies at `fresh`'s path), or moved in where nothing
        is. At every moment the old or the new entry is at `destination`,
        whenever the process is killed. Both lie on one file system. */
    bool exchangeInto (const juce::File& fresh, const juce::File& destination);
}
