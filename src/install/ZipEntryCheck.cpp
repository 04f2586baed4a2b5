#include "install/ZipEntryCheck.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace
{
    juce::uint16 shortAt (const char* p) { return juce::ByteOrder::littleEndianShort (p); }
    juce::uint32 intAt (const char* p)   { return juce::ByteOrder::littleEndianInt (p); }

    constexpr juce::uint32 endOfDirectorySignature = 0x06054b50;
    constexpr juce::uint32 directoryEntrySignature = 0x02014b50;

    // Finds the central directory exactly as juce::ZipFile does (the same
    // backward search, the same tolerance for an offset four bytes late), so
    // that the names read here are the names JUCE will unpack.
    juce::int64 findCentralDirectory (juce::InputStream& input, int& numEntries)
    {
        juce::BufferedInputStream in (input, 8192);

        in.setPosition (in.getTotalLength());
        auto pos = in.getPosition();
        const auto lowestPos = juce::jmax ((juce::int64) 0, pos - 1048576);
        char buffer[32] = {};

        while (pos > lowestPos)
        {
            in.setPosition (pos - 22);
            pos = in.getPosition();
            std::memcpy (buffer + 22, buffer, 4);

            if (in.read (buffer, 22) != 22)
                return 0;

            for (int i = 0; i < 22; ++i)
            {
                if (intAt (buffer + i) == endOfDirectorySignature)
                {
                    in.setPosition (pos + i);
                    in.read (buffer, 22);
                    numEntries = shortAt (buffer + 10);
                    auto offset = (juce::int64) intAt (buffer + 16);

                    if (offset >= 4)
                    {
                        in.setPosition (offset);

                        if ((juce::uint32) in.readInt() != directoryEntrySignature)
                        {
                            in.setPosition (offset - 4);

                            if ((juce::uint32) in.readInt() == directoryEntrySignature)
                                offset -= 4;
                        }
                    }

                    return offset;
                }
            }
        }

        return 0;
    }

    std::optional<std::vector<std::string>> rawEntryNames (const juce::File& zip)
    {
        juce::FileInputStream in (zip);

        if (in.failedToOpen())
            return std::nullopt;

        std::vector<std::string> names;
        int numEntries = 0;
        const auto directory = findCentralDirectory (in, numEntries);

        if (directory < 0 || directory >= in.getTotalLength())
            return names;

        const auto size = (size_t) (in.getTotalLength() - directory);
        juce::MemoryBlock data;
        in.setPosition (directory);

        if (in.readIntoMemoryBlock (data, (ssize_t) size) != size)
            return names;

        const auto* bytes = static_cast<const char*> (data.getData());
        size_t pos = 0;

        for (int i = 0; i < numEntries; ++i)
        {
            if (pos + 46 > size)
                break;

            const auto nameLength = shortAt (bytes + pos + 28);

            if (pos + 46 + nameLength > size)
                break;

            names.emplace_back (bytes + pos + 46, nameLength);
            pos += 46u + nameLength + shortAt (bytes + pos + 30) + shortAt (bytes + pos + 32);
        }

        return names;
    }

    // Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
    // Control characters (C0, DEL, C1) are refused as well.
    bool isCleanUtf8 (const std::string& text)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text.data());
        const auto* end = p + text.size();

        while (p < end)
        {
            const auto lead = *p++;
            juce::uint32 c = 0;
            int more = 0;

            if (lead < 0x80)                 { c = lead; }
            else if ((lead & 0xe0) == 0xc0)  { c = lead & 0x1fu; more = 1; }
            else if ((lead & 0xf0) == 0xe0)  { c = lead & 0x0fu; more = 2; }
            else if ((lead & 0xf8) == 0xf0)  { c = lead & 0x07u; more = 3; }
            else                             return false;

            if (end - p < more)
                return false;

            for (int i = 0; i < more; ++i, ++p)
            {
                if ((*p & 0xc0) != 0x80)
                    return false;

                c = (c << 6) | (*p & 0x3fu);
            }

            static constexpr juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };

            if (c < smallest[more] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
                return false;

            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                return false;
        }

        return true;
    }

    bool isSafeName (std::string name)
    {
        if (! isCleanUtf8 (name))
            return false;

        // The unpacking reads a backslash as a folder separator too.
        std::replace (name.begin(), name.end(), '\\', '/');

        if (! name.empty() && name.front() == '/')
            return false;

        size_t start = 0;

        while (start <= name.size())
        {
            const auto slash = name.find ('/', start);
            const auto part = name.substr (start, slash == std::string::npos ? std::string::npos : slash - start);

            if (part == "..")
                return false;

            if (slash == std::string::npos)
                break;

            start = slash + 1;
        }

        return true;
    }
}

bool zipEntryNamesAreSafe (const juce::File& zip, const juce::ZipFile& opened)
{
    const auto names = rawEntryNames (zip);

    if (! names || (int) names->size() != opened.getNumEntries())
        return false;

    for (int i = 0; i < opened.getNumEntries(); ++i)
    {
        const auto& raw = (*names)[(size_t) i];

        if (! isSafeName (raw) || opened.getEntry (i)->filename != juce::String::fromUTF8 (raw.data(), (int) raw.size()))
            return false;
    }

    return true;
}
