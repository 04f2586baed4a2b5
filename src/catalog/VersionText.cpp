#include "catalog/VersionText.h"

#include <algorithm>

namespace
{
    /** One part read the way atoi reads it (leading blanks, a sign, the
        leading digits), but kept as a digit string of any length, so that a
        part such as "2024061112" compares correctly instead of overflowing. */
    struct Part
    {
        bool negative = false;
        std::string digits;   // without leading zeros; empty for 0

        explicit Part (const std::string& text)
        {
            auto p = text.c_str();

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

int compareVersionTexts (const std::string& a, const std::string& b)
{
    const auto split = [] (const std::string& text)
    {
        std::vector<std::string> parts;
        size_t start = 0;

        for (auto dot = text.find ('.'); dot != std::string::npos; dot = text.find ('.', start))
        {
            parts.push_back (text.substr (start, dot - start));
            start = dot + 1;
        }

        parts.push_back (text.substr (start));
        return parts;
    };

    const auto partsA = split (a), partsB = split (b);
    const auto count = std::max (partsA.size(), partsB.size());

    for (size_t i = 0; i < count; ++i)
        if (const auto c = Part (i < partsA.size() ? partsA[i] : std::string()).compare (Part (i < partsB.size() ? partsB[i] : std::string())))
            return c;

    return 0;
}
