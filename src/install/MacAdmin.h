#pragma once

#include <juce_core/juce_core.h>

/** Shell quoting for the scripts that the install engine and the platform build. */
struct MacAdmin
{
    /** One shell word: the text in single quotes, each single quote written as '\''. */
    static juce::String q (const juce::String& text);
};
