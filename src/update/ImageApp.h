#pragma once

#include <juce_core/juce_core.h>

/** The one application folder in an opened update image, checked before it
    may replace the installed application or be published: exactly one
    "*.app" folder at the top, a real folder whose links all stay inside it,
    and at `programPath` (relative to that folder) a program this machine can
    run: a regular file, executable, and native (NativeBinary.h). An invalid
    File, with a sentence in `error`, otherwise. */
juce::File checkedAppInImage (const juce::File& opened, const juce::String& programPath, juce::String& error);
