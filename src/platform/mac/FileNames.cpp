#include "platform/FileNames.h"

#include <CoreFoundation/CoreFoundation.h>

#include <vector>

namespace platform
{
namespace
{
    // Characters HFS+ leaves out when it compares names (joiners, direction
    // marks and overrides, the byte order mark): a name differing only by
    // them is the same entry there.
    bool ignoredByHfsPlus (juce::juce_wchar c)
    {
        return (c >= 0x200c && c <= 0x200f) || (c >= 0x202a && c <= 0x202e)
            || (c >= 0x206a && c <= 0x206f) || c == 0xfeff;
    }
}

std::optional<juce::String> comparableName (const juce::String& path)
{
    juce::String kept;
    for (auto p = path.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); ! ignoredByHfsPlus (c))
            kept += juce::String::charToString (c);

    // APFS and HFS+ ignore case and normalisation unless made otherwise:
    // decomposed, case-folded and decomposed again (folding may compose).
    CFStringRef text = CFStringCreateWithCString (kCFAllocatorDefault, kept.toRawUTF8(), kCFStringEncodingUTF8);
    if (text == nullptr)
        return std::nullopt;

    CFMutableStringRef folded = CFStringCreateMutableCopy (kCFAllocatorDefault, 0, text);
    CFRelease (text);
    if (folded == nullptr)
        return std::nullopt;

    CFStringNormalize (folded, kCFStringNormalizationFormD);
    CFStringFold (folded, kCFCompareCaseInsensitive, nullptr);
    CFStringNormalize (folded, kCFStringNormalizationFormD);

    const auto size = CFStringGetMaximumSizeForEncoding (CFStringGetLength (folded), kCFStringEncodingUTF8) + 1;
    std::vector<char> utf8 ((size_t) size);
    const bool converted = CFStringGetCString (folded, utf8.data(), size, kCFStringEncodingUTF8);
    CFRelease (folded);

    if (! converted)
        return std::nullopt;

    return juce::String::fromUTF8 (utf8.data());
}
}
