#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Looks at a maker's tool's arguments before it reads any of them, so that
    an option is never taken for a folder or a file. --help or -h prints
    `usage` on standard output and gives 0; any other argument that starts
    with "-" and is not one of `valued` (whose next argument is their value
    and is skipped) or of `flags` (which take none) gets a sentence naming it
    and `usage` on standard error and gives 2. Nothing when the tool goes on. */
std::optional<int> answerOptions (int argc, char** argv, const juce::String& program, const juce::String& usage,
                                  const juce::StringArray& valued = {}, const juce::StringArray& flags = {});

/** An option's count of days: a whole number from 1 to `most`, written
    plainly; nothing for any other text. */
std::optional<int> dayCount (const juce::String& text, int most);

/** Prints the sentence on standard error and gives the status of a tool that failed, 1. */
int toolFailed (const juce::String& sentence);

/** Prints the sentence and `usage` on standard error and gives the status of a usage mistake, 2. */
int usageMistake (const juce::String& sentence, const juce::String& usage);
