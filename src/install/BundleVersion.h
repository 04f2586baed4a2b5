#pragma once

#include <juce_core/juce_core.h>

/** True for a version that may be shown, recorded and kept: 1 to 64 letters,
    digits and ". - + _ ~", as release versions are written. */
bool isPlainVersion (const juce::String& version);

/** The version a VST3 bundle says it is: "Version" in its
    Contents/Resources/moduleinfo.json, when that is a small regular file of
    JSON and the version a plain one; else empty. */
juce::String bundleVersion (const juce::File& bundle);
