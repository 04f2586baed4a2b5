#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** Replaces the file's contents with `data` so that, whatever happens (a
        full disk, a killed process, a power cut), the file holds either its
        old contents or the new ones: the data goes to a temporary file in the
        same folder, which is flushed to the disk and then renamed over the
        file. False when the new contents could not be put in place; the old
        file is then as it was and no temporary file is left behind. */
    bool replaceFileAtomically (const juce::File& file, const juce::MemoryBlock& data);

    /** The same with the new contents read from `source` to its end, a block
        at a time, so that a large file is never held in memory. */
    bool replaceFileAtomically (const juce::File& file, juce::InputStream& source);
}
