#pragma once

#include <juce_core/juce_core.h>

/** A path as a user types it: a leading "~" is the home folder, a relative
    path is taken from the current working directory. */
juce::File fileFromUserPath (const juce::String& path);

/** True when the environment variable exists and is not empty. */
bool isEnvironmentSet (const char* name);
