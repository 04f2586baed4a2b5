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

    /** Both plug-in folders are made, each bundle replaced whole by a copy
        that keeps links, modes and attributes, the copies given to root:admin
        when root runs it, then `userCleanup` and the Audio Unit rescan. */
    juce::String placementScript (const Tools& tools, const juce::File& vst3Folder, const juce::File& auFolder,
                                  const std::vector<Move>& bundles, const juce::String& userCleanup);

    /** Deletes the bundles (missing ones are no failure), then `userCleanup` and the rescan. */
    juce::String removalScript (const juce::Array<juce::File>& bundles, const juce::String& userCleanup);

    /** The fragment that deletes a product's per-user copies, ending in "; ". */
    juce::String userCleanupFragment (const juce::File& userVst3Copy, const juce::File& userAuCopy);

    /** Copies `source` beside `app` as `staging`, then puts it in the place of `app`. */
    juce::String replacementScript (const Tools& tools, const juce::File& source, const juce::File& staging, const juce::File& app);

    /** The copy of a new application beside `app`: ".NAME.update.app". */
    juce::File stagingFor (const juce::File& app);

    /** Makes macOS look at its Audio Units again; never fails a script. */
    inline juce::String rescanCommand() { return "killall -9 AudioComponentRegistrar 2>/dev/null || true"; }
}
