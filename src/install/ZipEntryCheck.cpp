/*
 * Decides whether a ZIP archive's entry names may be unpacked. zipEntryNamesAreSafe reads the
 * central directory a second time as raw bytes and pairs each raw entry with the one JUCE holds at
 * the same index. Each name must be clean UTF-8, a relative path without a ".." part, and equal to
 * JUCE's name. The names then become comparable keys, and anyEntryUnderALink finds entries that
 * would be written through one of the archive's own links.
 */
#include "install/ZipEntryCheck.h"

#include "platform/FileNames.h"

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
            // Carries over the first four bytes of the block read before, which lie just after
            // this one, so a signature across the border is still found: one starting at byte 20
            // has its last two bytes at 22 and 23.
            std::memcpy (buffer + 22, buffer, 4);

            if (in.read (buffer, 22) != 22)
                return 0;

            for (int i = 0; i < 22; ++i)
            {
                if (intAt (buffer + i) == endOfDirectorySignature)
                {
                    // The match may start anywhere in the block, so the record is read again from
                    // its own first byte before its fields are taken.
                    in.setPosition (pos + i);
                    in.read (buffer, 22);
                    numEntries = shortAt (buffer + 10);
                    auto offset = (juce::int64) intAt (buffer + 16);

                    if (offset >= 4)
                    {
                        in.setPosition (offset);

                        if ((juce::uint32) in.readInt() != directoryEntrySignature)
                        {
                            // An offset recorded as 1004 when the first entry starts at 1000
                            // becomes 1000.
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

    struct RawEntry
    {
        std::string name;
        bool isLink = false;
    };

    // Nothing when the file can't be opened. A directory cut short gives the entries read so far,
    // and the count comparison in zipEntryNamesAreSafe refuses a list shorter than JUCE's.
    std::optional<std::vector<RawEntry>> rawEntries (const juce::File& zip)
    {
        juce::FileInputStream in (zip);

        if (in.failedToOpen())
            return std::nullopt;

        std::vector<RawEntry> names;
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

            // The top four bits of the external attributes are the Unix file type: a mode of
            // 0xa1ff sits in the upper half as 0xa1ff0000 and shifts down to 0xa, a symbolic link.
            const auto fileType = (intAt (bytes + pos + 38) >> 28) & 0xf;
            names.push_back ({ std::string (bytes + pos + 46, nameLength), fileType == 0xa });
            // The extra field and the comment follow the name: lengths of 20, 28 and 0 move on by
            // 94. Lengths that run past the end are caught by the check at the top of the next
            // round.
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

            // An overlong form spells a character in more bytes than it needs: c0 af decodes to
            // 0x2f, a slash, but two bytes must give at least 0x80, so it is refused.
            if (c < smallest[more] || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
                return false;

            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                return false;
        }

        return true;
    }

    // The name as a path relative to the unpacking folder, with empty and "."
    // parts dropped; nothing when it is absolute or has a ".." part. The
    // unpacking reads a backslash as a folder separator too.
    std::optional<std::string> relativePath (std::string name)
    {
        std::replace (name.begin(), name.end(), '\\', '/');

        if (! name.empty() && name.front() == '/')
            return std::nullopt;

        std::string path;
        size_t start = 0;

        for (;;)
        {
            const auto slash = name.find ('/', start);
            const auto part = name.substr (start, slash == std::string::npos ? std::string::npos : slash - start);

            if (part == "..")
                return std::nullopt;

            // "a/.//b/" gives "a/b". A folder entry loses its trailing slash here, so it can match
            // a link of the same name.
            if (! part.empty() && part != ".")
                path += (path.empty() ? "" : "/") + part;

            if (slash == std::string::npos)
                return path;

            start = slash + 1;
        }
    }
}

// Unpacking an entry below a link would write wherever the link leads, so that counts, as does a
// second entry with the link's own name. With a link A, the key A/b is found but AB is not,
// because the slash is part of the prefix. Both lists must be equally long and in the same order.
bool anyEntryUnderALink (const std::vector<std::string>& keys, const std::vector<bool>& isLink)
{
    for (size_t l = 0; l < keys.size(); ++l)
    {
        if (! isLink[l])
            continue;

        for (size_t i = 0; i < keys.size(); ++i)
            if (i != l && (keys[i] == keys[l] || keys[i].rfind (keys[l] + "/", 0) == 0))
                return true;
    }

    return false;
}

bool zipEntryNamesAreSafe (const juce::File& zip, const juce::ZipFile& opened)
{
    const auto entries = rawEntries (zip);

    // Equal counts make the pairing by index below valid.
    if (! entries || (int) entries->size() != opened.getNumEntries())
        return false;

    std::vector<std::string> keys;
    std::vector<bool> isLink;

    for (int i = 0; i < opened.getNumEntries(); ++i)
    {
        const auto& raw = (*entries)[(size_t) i].name;
        const auto path = isCleanUtf8 (raw) ? relativePath (raw) : std::nullopt;

        // The name judged here must be the very name JUCE unpacks, or the checks would cover a
        // different path.
        if (! path || opened.getEntry (i)->filename != juce::String::fromUTF8 (raw.data(), (int) raw.size()))
            return false;

        // A path that can't be put in the file system's form can't be compared safely.
        const auto key = platform::comparableName (juce::String::fromUTF8 (path->data(), (int) path->size()));

        if (! key)
            return false;

        keys.push_back (key->toStdString());
        isLink.push_back ((*entries)[(size_t) i].isLink);
    }

    return ! anyEntryUnderALink (keys, isLink);
}
