#pragma once

#include <juce_core/juce_core.h>

/** The state of the application's own update, as the window keeps it.
    Message thread only. */
class SelfUpdate
{
public:
    juce::var manifest;

    /** Negative while no self-update runs, else its progress from 0 to 0.99. */
    double progress = -1.0;

    /** The sentence of the last failed self-update. */
    juce::String error;
};
