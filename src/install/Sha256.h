#pragma once

#include <juce_core/juce_core.h>

/** The SHA-256 digest of a whole file as 64 lower-case hexadecimal digits,
    or an empty string when the file cannot be read. Uses the processor's SHA
    instructions where there are any. */
juce::String sha256OfFile (const juce::File& file);
