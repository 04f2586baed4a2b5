#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A bundle folder to be copied to its destination. */
struct BundleCopy
{
    juce::File source, destination;
};

/** Where a new bundle is copied beside its destination before the swap, and
    where the old one waits until the new one is in. The names end in
    something other than the bundle suffix, so no host takes them for bundles. */
juce::File stagingFor (const juce::File& destination);
juce::File retiredFor (const juce::File& destination);

/** One shell script that makes `folders`, copies each bundle into its
    staging folder (links as links, modes under umask 022, root's ownership
    when it runs as root), then swaps each in: old aside, new in, old removed
    last; a failed swap puts the old one back. A swap cut short by a killed
    process is mended first; staging copies go on every way out. */
juce::String bundleSwapScript (const std::vector<BundleCopy>& bundles, const juce::Array<juce::File>& folders);

/** The same as the current user, in this process. */
enum class Swap { done, copyFailed, inUse };

Swap swapBundleDirectly (const juce::File& source, const juce::File& destination);
