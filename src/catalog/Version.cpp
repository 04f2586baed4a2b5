#include "catalog/Version.h"

#include <cstdlib>

int compareVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray partsA, partsB;
    partsA.addTokens (a, ".", {});
    partsB.addTokens (b, ".", {});

    const int count = juce::jmax (partsA.size(), partsB.size());

    for (int i = 0; i < count; ++i)
    {
        const int x = std::atoi (partsA[i].toRawUTF8());
        const int y = std::atoi (partsB[i].toRawUTF8());

        if (x != y)
            return x < y ? -1 : 1;
    }

    return 0;
}
