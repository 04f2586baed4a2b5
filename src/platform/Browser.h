#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    /** Opens an address in the user's web browser, without waiting for the
        browser and without leaving a finished child process behind. False
        when the opener could not be started. */
    bool openInBrowser (const juce::String& address);
}
