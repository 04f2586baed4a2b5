#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Renders the component's whole area and writes it as a PNG file, replacing
    any file there only once the new one is complete. False, with a sentence in
    `error`, when it cannot be written. */
bool writeSnapshot (juce::Component& component, const juce::File& output, juce::String& error);
