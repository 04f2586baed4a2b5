#pragma once

#include <juce_core/juce_core.h>

/** The deepest nesting of arrays and objects that JSON from outside may have.
    JUCE's parser recurses once per level without a limit, so a text of a few
    thousand "[" would overflow the stack; nothing this program reads or
    answers comes near this depth. */
constexpr int maxJsonDepth = 32;

/** Parses JSON text as juce::JSON::parse does, but refuses a text nested
    deeper than maxJsonDepth before the parser sees it. On failure `result`
    is void. */
juce::Result parseJson (const juce::String& text, juce::var& result);

/** The parsed value, or void when the text is not JSON or is nested too deeply. */
juce::var parseJson (const juce::String& text);
