#pragma once

#include <juce_core/juce_core.h>

/** Compares dotted version numbers part by part as numbers ("0.1.10" is newer
    than "0.1.4", "0.1.04" equals "0.1.4", a missing part counts as 0, each part
    is read by its leading digits the way atoi reads it).
    Negative when a is older than b, 0 when equal, positive when newer. */
int compareVersions (const juce::String& a, const juce::String& b);
