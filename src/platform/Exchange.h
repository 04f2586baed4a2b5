#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** How an exchange ended. */
    enum class Exchange
    {
        done,
        /** The file system can't exchange two entries in one step. */
        unsupported,
        /** The system refused to change what is at the destination. */
        refused,
        failed
    };

    /** Puts `fresh` at `destination` in one step: exchanged with what is
        there (which then lies at `fresh`'s path), or moved in where nothing
        is. At every moment the old or the new entry is at `destination`,
        whenever the process is killed. Both lie on one file system. */
    Exchange exchangeInto (const juce::File& fresh, const juce::File& destination);
}
