#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** Whether an application folder that is about to replace the running
        application carries the code signature this system asks of it. On
        macOS: a valid signature over every architecture and every nested
        program, made by the running application's team (its Team ID), or
        just a valid one when the running application is signed ad hoc and
        names no team. False, with one sentence in `error`, otherwise. */
    bool checkCodeSignature (const juce::File& bundle, juce::String& error);
}
