#pragma once

#include "platform/mac/Tools.h"

#include <juce_core/juce_core.h>

#include <vector>

// The shell scripts that run with the administrator's rights on macOS, built
// from fixed pieces and quoted paths only.
namespace platform::mac
{
    struct Move
    {
        juce::File source, destination;
    };

    /** Both plug-in folders are made; each bundle is copied whole (links,
        modes and attributes kept) beside its place, given to root:admin when
        root runs it, and then put in place of the old one, which is deleted
        after; then `userCleanup` and the Audio Unit rescan. */
    juce::String placementScript (const Tools& tools, const juce::File& vst3Folder, const juce::File& auFolder,
                                  const std::vector<Move>& bundles, const juce::String& userCleanup);

    /** Deletes the bundles (missing ones are no failure), then `userCleanup` and the rescan. */
    juce::String removalScript (const juce::Array<juce::File>& bundles, const juce::String& userCleanup);

    /** The fragment that deletes a product's per-user copies, ending in "; ". */
    juce::String userCleanupFragment (const juce::File& userVst3Copy, const juce::File& userAuCopy);

    /** Copies `source` beside `app` as `staging`, then puts it in the place
        of `app`, whose old copy is set aside until the new one is in. */
    juce::String replacementScript (const Tools& tools, const juce::File& source, const juce::File& staging, const juce::File& app);

    /** The copy of a new bundle beside its place: ".NAME.zav-new". */
    juce::File stagingCopy (const juce::File& bundle);

    /** Where the old bundle waits while the new one is put in: ".NAME.zav-old". */
    juce::File setAside (const juce::File& bundle);

    /** The copy of a new application beside `app`: ".NAME.update.app". */
    juce::File stagingFor (const juce::File& app);

    /** Makes macOS look at its Audio Units again; never fails a script. */
    inline juce::String rescanCommand() { return "killall -9 AudioComponentRegistrar 2>/dev/null || true"; }
}
