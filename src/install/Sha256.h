#pragma once

#include <juce_core/juce_core.h>

namespace platform { class ReadOnlyFile; }

/** The SHA-256 digest of a whole file as 64 lower-case hexadecimal digits,
    or an empty string when the file cannot be read. Uses the processor's SHA
    instructions where there are any. */
juce::String sha256OfFile (const juce::File& file);

/** The same for a file already open: the digest of the bytes it held when it
    was opened (its identity's size), or an empty string when they cannot all
    be read, as when the file was cut short meanwhile. */
juce::String sha256OfFile (const platform::ReadOnlyFile& file);
