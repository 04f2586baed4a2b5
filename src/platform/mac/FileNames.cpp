#include "platform/FileNames.h"

#include <CoreFoundation/CoreFoundation.h>

#include <vector>

namespace platform
{
juce::String comparableName (const juce::String& path)
{
    // APFS and HFS+ ignore case and normalisation unless made otherwise:
    // decomposed, case-folded and decomposed again (folding may compose).
    CFStringRef text = CFStringCreateWithCString (kCFAllocatorDefault, path.toRawUTF8(), kCFStringEncodingUTF8);
    if (text == nullptr)
        return path;

    CFMutableStringRef folded = CFStringCreateMutableCopy (kCFAllocatorDefault, 0, text);
    CFRelease (text);
    if (folded == nullptr)
        return path;

    CFStringNormalize (folded, kCFStringNormalizationFormD);
    CFStringFold (folded, kCFCompareCaseInsensitive, nullptr);
    CFStringNormalize (folded, kCFStringNormalizationFormD);

    const auto size = CFStringGetMaximumSizeForEncoding (CFStringGetLength (folded), kCFStringEncodingUTF8) + 1;
    std::vector<char> utf8 ((size_t) size);
    const bool converted = CFStringGetCString (folded, utf8.data(), size, kCFStringEncodingUTF8);
    CFRelease (folded);

    return converted ? juce::String::fromUTF8 (utf8.data()) : path;
}
}
