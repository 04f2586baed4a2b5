#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A bundle folder to be copied to its destination. */
struct BundleCopy
{
    juce::File source, destination;
};

/** One shell script that makes `folders`, then holds the lock of each
    destination's folder (FolderLock.h) for the rest of its run, waiting a
    while for another run to finish, copies each bundle into a staging folder
    beside its destination (links as links, modes under umask 022, root's
    ownership when it runs as root), and swaps each in: old aside, new in, old
    removed last; a failed swap puts the old one back. Staging and aside
    folders are hidden, end in something other than the bundle suffix and have
    names of this run's own; a swap that a killed run cut short is mended
    first (its old bundle goes back, its leftovers go). Staging copies go on
    every way out. */
juce::String bundleSwapScript (const std::vector<BundleCopy>& bundles, const juce::Array<juce::File>& folders);

/** The same as the current user, in this process. */
enum class Swap { done, copyFailed, inUse, busy };

Swap swapBundleDirectly (const juce::File& source, const juce::File& destination);

/** What a swap says when another run held the destination's folder for the whole wait. */
juce::String swapBusySentence (const juce::File& folder);
