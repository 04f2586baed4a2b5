/*
 * Builds the exact bytes that a signature covers, so field order, labels and line feeds can't
 * change without breaking signatures already made. Digests are lower-cased first, so that either
 * spelling gives the same text.
 */
#include "install/SignedText.h"

#include <algorithm>
#include <cctype>

namespace
{
    bool isField (const std::string& text)
    {
        // The cast keeps UTF-8 bytes from 0x80 up out of the control range where char is signed:
        // 0xc3 would otherwise be -61, below 0x20.
        return ! text.empty()
            && std::none_of (text.begin(), text.end(), [] (char c) { return (unsigned char) c < 0x20 || c == 0x7f; });
    }

    std::string lowerCase (std::string text)
    {
        std::transform (text.begin(), text.end(), text.begin(), [] (char c) { return (char) std::tolower ((unsigned char) c); });
        return text;
    }
}

namespace signedText
{
std::string archive (const std::string& productId, const std::string& version,
                     const std::string& platformWord, const std::string& sha256)
{
    const auto digest = lowerCase (sha256);

    if (! isField (productId) || ! isField (version) || ! isField (platformWord)
        || digest.size() != 64 || digest.find_first_not_of ("0123456789abcdef") != std::string::npos)
        return {};

    return "REZ EVIRA Zuviver installer archive\n"
           "product " + productId + "\n"
           "version " + version + "\n"
           "platform " + platformWord + "\n"
           "sha256 " + digest + "\n";
}

std::string update (const std::string& platformWord, const std::string& version, const std::string& sha256)
{
    return "REZ EVIRA Zuviver update\n" + platformWord + "\n" + version + "\n" + lowerCase (sha256) + "\n";
}
}
