/*
 * Writes ZIP archives for tests, including entries marked as pipes or devices. libarchive writes
 * the whole archive first, with such entries as regular files; then the finished file is loaded
 * and the type bits in its central directory are overwritten in place. A second function lists the
 * entries of a small plug-in bundle that can be passed to the first.
 */
#include "support/CraftedZip.h"

#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>

namespace test
{
namespace
{
    // ZIP numbers are little-endian. The top byte is widened to unsigned before the shift, since a
    // value of 128 or more would not fit a signed int.
    std::uint32_t read32 (const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((std::uint32_t) p[3] << 24); }
    std::uint16_t read16 (const unsigned char* p) { return (std::uint16_t) (p[0] | (p[1] << 8)); }

    // Rewrites the file type in the central directory's external attributes of the entry `name`.
    void setTypeInDirectory (const juce::File& zip, const std::string& name, std::uint32_t type)
    {
        // The ASSERT macros need a function that returns void, and on failure they leave only this
        // helper: makeCraftedZip goes on and still returns the file.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (zip.loadFileAsData (bytes));
        auto* data = static_cast<unsigned char*> (bytes.getData());
        const auto size = bytes.getSize();

        // Every offset is tried as the start of a record. A record has 46 fixed bytes before its
        // name, so this bound keeps the reads of the fixed fields inside the file.
        for (size_t at = 0; at + 46 <= size; ++at)
        {
            if (read32 (data + at) != 0x02014b50)
                continue;

            const auto nameLength = read16 (data + at + 28);

            // The length comes from the file, so it is checked against the end before the name is
            // read. Of several entries with the same name only the first is changed.
            if (at + 46 + nameLength <= size && std::string (reinterpret_cast<const char*> (data + at + 46), nameLength) == name)
            {
                // The Unix mode is the upper half of the attributes. Permissions stay and the type
                // is replaced: 0100644 with S_IFIFO becomes 0010644. The lower half is written
                // back as zero.
                auto mode = read32 (data + at + 38) >> 16;
                mode = (mode & 07777) | type;
                const auto attributes = mode << 16;
                for (int i = 0; i < 4; ++i)
                    data[at + 38 + (size_t) i] = (unsigned char) (attributes >> (8 * i));
                ASSERT_TRUE (zip.replaceWithData (bytes.getData(), bytes.getSize()));
                return;
            }
        }

        FAIL() << name << " is not in the central directory";
    }
}

juce::File makeCraftedZip (const juce::File& file, const std::vector<CraftedEntry>& entries)
{
    using K = CraftedEntry::Kind;
    auto* out = archive_write_new();
    archive_write_set_format_zip (out);
    archive_write_open_filename (out, file.getFullPathName().toRawUTF8());

    for (const auto& e : entries)
    {
        auto* entry = archive_entry_new();
        archive_entry_set_pathname (entry, e.path.c_str());

        // Pipes and devices take the regular file's path through the writer, content included,
        // until their type is changed below.
        const bool asFile = e.kind == K::file || e.kind == K::fifo || e.kind == K::device;
        archive_entry_set_filetype (entry, e.kind == K::folder ? AE_IFDIR : e.kind == K::link ? AE_IFLNK : AE_IFREG);
        archive_entry_set_perm (entry, (unsigned) e.mode & 07777);

        if (e.kind == K::link)
            archive_entry_set_symlink (entry, e.content.c_str());

        if (asFile)
            archive_entry_set_size (entry, (la_int64_t) e.content.size());

        archive_write_header (out, entry);

        if (asFile && ! e.content.empty())
            archive_write_data (out, e.content.data(), e.content.size());

        archive_entry_free (entry);
    }

    archive_write_close (out);
    archive_write_free (out);

    // This has to wait until the archive is closed, because the central directory is written last.
    for (const auto& e : entries)
        if (e.kind == K::fifo || e.kind == K::device)
            setTypeInDirectory (file, e.path, e.kind == K::fifo ? S_IFIFO : S_IFCHR);

    return file;
}

std::vector<CraftedEntry> bundleEntries (const std::string& name, const std::string& marker)
{
    juce::MemoryBlock code;
    loadingPlugin().loadFileAsData (code);
    // The marker goes after the plug-in's own bytes, so two bundles with different markers have
    // different binaries.
    const auto binary = std::string (static_cast<const char*> (code.getData()), code.getSize()) + "binary " + marker;

    using K = CraftedEntry::Kind;
    // Each folder comes before what it contains, and the link's target is relative to Contents.
    return { { name, K::folder, 0755, {} },
             { name + "/Contents", K::folder, 0755, {} },
             { name + "/Contents/x86_64-linux", K::folder, 0755, {} },
             { name + "/Contents/x86_64-linux/plugin.so", K::file, 0755, binary },
             { name + "/Contents/marker.txt", K::file, 0644, marker },
             { name + "/Contents/current", K::link, 0777, "x86_64-linux" } };
}
}
