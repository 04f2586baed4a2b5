/*
 * Makes damaged inputs out of a good one. All chance comes from the caller's juce::Random, so the
 * same seed and original give the same mutants again.
 */
#include "support/Fuzz.h"

namespace test
{
int fuzzRuns()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("ZAV_FUZZ_RUNS", {});
    return value.isNotEmpty() ? value.getIntValue() : 2000;
}

juce::MemoryBlock mutated (const juce::MemoryBlock& original, juce::Random& random)
{
    juce::MemoryBlock bytes (original);
    const int changes = 1 + random.nextInt (8);

    // Removals can empty the block before every change is made; the loop then stops, since nextInt
    // needs a range above zero to pick a position.
    for (int c = 0; c < changes && bytes.getSize() > 0; ++c)
    {
        const auto at = (size_t) random.nextInt ((int) bytes.getSize());

        switch (random.nextInt (10))
        {
            case 0:
                // Takes 1 to 4 bytes; near the end, removeSection just cuts off the tail.
                bytes.removeSection (at, (size_t) (1 + random.nextInt (4)));
                break;

            case 1:
            {
                const char byte = (char) random.nextInt (256);
                bytes.insert (&byte, 1, at);
                break;
            }

            case 2:
            {
                // Between 100 and 5099 openings in a row with nothing closing them, which drives a
                // recursive parser deep.
                const juce::String run = juce::String::repeatedString (random.nextBool() ? "[" : "{\"a\":", 100 + random.nextInt (5000));
                bytes.insert (run.toRawUTF8(), run.getNumBytesAsUTF8(), at);
                break;
            }

            // Draws 3 to 9 land here, so seven changes in ten overwrite one byte and keep the
            // length.
            default:
                static_cast<char*> (bytes.getData())[at] = (char) random.nextInt (256);
                break;
        }
    }

    return bytes;
}

juce::String mutatedText (const juce::String& original, juce::Random& random)
{
    const juce::MemoryBlock bytes (original.toRawUTF8(), original.getNumBytesAsUTF8());
    const auto changed = mutated (bytes, random);
    return juce::String::fromUTF8 (static_cast<const char*> (changed.getData()), (int) changed.getSize());
}
}
