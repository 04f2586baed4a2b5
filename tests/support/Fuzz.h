#pragma once

#include <juce_core/juce_core.h>

namespace test
{
    /** How many mutated inputs each fuzz test tries: "ZAV_FUZZ_RUNS" when set, else 2000. */
    int fuzzRuns();

    /** The bytes with a few changed at random: bytes overwritten, removed or
        inserted, and now and then a long run of one bracket put in. */
    juce::MemoryBlock mutated (const juce::MemoryBlock& original, juce::Random& random);

    /** The same for text, read back from its mutated UTF-8 bytes. */
    juce::String mutatedText (const juce::String& original, juce::Random& random);
}
