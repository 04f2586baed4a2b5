/*
 * Decides whether a string may serve as a single path component, byte by byte and without the
 * locale. Both public checks refuse slashes and share isCleanUtf8, and differ in their length
 * limits and in how they treat dots and suffixes.
 */
#include "BundleName.h"

namespace
{
    // Well below NAME_MAX, so that the staging names made from it fit too.
    constexpr size_t maxNameBytes = 200;

    bool isCleanUtf8 (const std::string& text)
    {
        for (size_t i = 0; i < text.size();)
        {
            const auto c = (unsigned char) text[i];

            if (c < 0x20 || c == 0x7f)
                return false;

            int more = 0;
            unsigned int point = c;

            // The lead byte tells how many bytes follow: C3 A9 has one, and 3 << 6 | 0x29 gives
            // U+00E9.
            if (c < 0x80)             more = 0;
            else if ((c >> 5) == 0x6) { more = 1; point = c & 0x1f; }
            else if ((c >> 4) == 0xe) { more = 2; point = c & 0x0f; }
            else if ((c >> 3) == 0x1e) { more = 3; point = c & 0x07; }
            else return false;

            if (i + (size_t) more >= text.size())
                return false;

            for (int k = 1; k <= more; ++k)
            {
                const auto next = (unsigned char) text[i + (size_t) k];
                if ((next >> 6) != 0x2)
                    return false;
                point = (point << 6) | (next & 0x3f);
            }

            // Overlong forms, surrogates, beyond Unicode, and the C1 controls.
            static const unsigned int least[] = { 0, 0x80, 0x800, 0x10000 };
            // Without the least value, C0 AF would pass as a second spelling of "/" (0x2f), which
            // the search for a slash misses.
            if (point < least[more] || (point >= 0xd800 && point <= 0xdfff) || point > 0x10ffff || (point >= 0x80 && point <= 0x9f))
                return false;

            i += (size_t) more + 1;
        }

        return true;
    }
}

bool isBundleName (const std::string& name, const std::string& suffix)
{
    // The length test comes first: it keeps the subtraction from wrapping and front() from an
    // empty name.
    return name.size() > suffix.size() && name.size() <= maxNameBytes
        && name.compare (name.size() - suffix.size(), suffix.size(), suffix) == 0
        && name.front() != '.'
        && name.find ('/') == std::string::npos
        && isCleanUtf8 (name);
}

bool isCleanPart (const std::string& name)
{
    return ! name.empty() && name.size() <= 255 && name != "." && name != ".."
        && name.find ('/') == std::string::npos && isCleanUtf8 (name);
}
