#pragma once

#include <juce_core/juce_core.h>

/** How a swap as the current user ended. */
enum class Swap { done, copyFailed, inUse, busy };

/** Copies the bundle folder `source` into a hidden staging folder beside
    `destination` (links as links, execute bits kept; a name of this run's
    own), then puts it in place in one step, the old one deleted after. Holds
    the lock of the destination's folder (FolderLock.h) the whole time,
    waiting a while for another run; leftovers of killed runs are mended
    first. The staging copy goes on every way out. */
Swap swapBundleDirectly (const juce::File& source, const juce::File& destination);

/** What a swap says when another run held the destination's folder for the whole wait. */
juce::String swapBusySentence (const juce::File& folder);
