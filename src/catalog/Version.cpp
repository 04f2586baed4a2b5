#include "catalog/Version.h"

namespace
{
    /** One part read the way atoi reads it (leading blanks, a sign, the
        leading digits), but kept as a digit string of any length, so that a
        part such as "2024061112" compares correctly instead of overflowing. */
    struct Part
    {
        bool negative = false;
        std::string digits;   // without leading zeros; empty for 0

        explicit Part (const juce::String& text)
        {
            auto p = text.toRawUTF8();

            while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
                ++p;

            if (*p == '+' || *p == '-')
                negative = *p++ == '-';

            while (*p == '0')
                ++p;

            while (*p >= '0' && *p <= '9')
                digits += *p++;

            negative = negative && ! digits.empty();
        }

        /** Negative, 0 or positive as this part is below, equal to or above the other. */
        int compare (const Part& other) const
        {
            if (negative != other.negative)
                return negative ? -1 : 1;

            const auto magnitude = digits.size() != other.digits.size()
                                     ? (digits.size() < other.digits.size() ? -1 : 1)
                                     : digits.compare (other.digits);
            const auto sign = magnitude < 0 ? -1 : (magnitude > 0 ? 1 : 0);
            return negative ? -sign : sign;
        }
    };
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    juce::StringArray partsA, partsB;
    partsA.addTokens (a, ".", {});
    partsB.addTokens (b, ".", {});

    const int count = juce::jmax (partsA.size(), partsB.size());

    for (int i = 0; i < count; ++i)
        if (const auto c = Part (partsA[i]).compare (Part (partsB[i])))
            return c;

    return 0;
}
