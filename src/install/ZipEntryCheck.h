#pragma once

#include <juce_core/juce_core.h>

/** True when the archive's entry names are all safe to unpack: valid UTF-8,
    no control characters, no absolute path, no ".." part, and none at or
    below a symbolic link that the archive itself makes. `opened` is the
    same archive opened with juce::ZipFile; its entries must be the ones
    checked, or the archive is refused too. JUCE 7.0.5 decodes names leniently
    and recurses without end on some invalid ones, so every name is checked
    as raw bytes before anything is unpacked. */
bool zipEntryNamesAreSafe (const juce::File& zip, const juce::ZipFile& opened);
