#pragma once

#include <juce_core/juce_core.h>

/** The web service's base address: "ZAV_API" when set, used as it is, else the built-in one. */
juce::String apiBase();
