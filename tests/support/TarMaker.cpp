/*
 * Writes tar archives entry by entry with libarchive, straight from a list, so tests can build
 * ones that no ordinary folder would give, with devices, fifos or any path. bundleEntries()
 * supplies the list for a plain plug-in bundle, which a caller can alter before handing it to
 * makeTar().
 */
#include "support/TarMaker.h"

#include "platform/linux/StreamEnd.h"

#include <archive.h>
#include <archive_entry.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace test
{
juce::File makeTar (const juce::File& file, const std::vector<TarEntry>& given, bool ended)
{
    // Works on a copy, as the end entry is added to it. That entry is an empty file placed last;
    // with `ended` false the tar is still complete as a format but lacks it.
    auto entries = given;
    if (ended)
        entries.push_back ({ platform::bundleStreamEnd, TarEntry::Kind::file, 0644, {} });

    auto* out = archive_write_new();
    archive_write_set_format_pax_restricted (out);
    archive_write_open_filename (out, file.getFullPathName().toRawUTF8());

    for (const auto& e : entries)
    {
        auto* entry = archive_entry_new();
        archive_entry_set_pathname (entry, e.path.c_str());
        archive_entry_set_mode (entry, (unsigned) e.mode);

        switch (e.kind)
        {
            case TarEntry::Kind::folder:   archive_entry_set_filetype (entry, AE_IFDIR); break;
            // The size goes into the header, so it must be set before the header is written.
            case TarEntry::Kind::file:     archive_entry_set_filetype (entry, AE_IFREG); archive_entry_set_size (entry, (la_int64_t) e.content.size()); break;
            case TarEntry::Kind::link:     archive_entry_set_filetype (entry, AE_IFLNK); archive_entry_set_symlink (entry, e.content.c_str()); break;
            // For both kinds of link `content` is the target, and no data follows the header.
            case TarEntry::Kind::hardLink: archive_entry_set_filetype (entry, AE_IFREG); archive_entry_set_hardlink (entry, e.content.c_str()); break;
            case TarEntry::Kind::fifo:     archive_entry_set_filetype (entry, AE_IFIFO); break;
            case TarEntry::Kind::device:   archive_entry_set_filetype (entry, AE_IFCHR); archive_entry_set_rdev (entry, makedev (1, 3)); break;
        }

        // The mask leaves the permission, set-ID and sticky bits; the file type comes from `kind`
        // alone.
        archive_entry_set_perm (entry, (unsigned) e.mode & 07777);
        archive_write_header (out, entry);

        if (e.kind == TarEntry::Kind::file && ! e.content.empty())
            archive_write_data (out, e.content.data(), e.content.size());

        archive_entry_free (entry);
    }

    // Closing writes the end of the archive, so the file is complete only after this.
    archive_write_close (out);
    archive_write_free (out);
    return file;
}

std::vector<TarEntry> bundleEntries (const std::string& name, const std::string& marker)
{
    using K = TarEntry::Kind;
    // Folders come before what they hold. The marker "A" gives a binary "binary A" and a marker
    // file "A", so two bundles of one name can be told apart.
    return { { name, K::folder, 0755, {} },
             { name + "/Contents", K::folder, 0755, {} },
             { name + "/Contents/x86_64-linux", K::folder, 0755, {} },
             { name + "/Contents/x86_64-linux/plugin.so", K::file, 0755, "binary " + marker },
             { name + "/Contents/marker.txt", K::file, 0644, marker },
             { name + "/Contents/current", K::link, 0777, "x86_64-linux" } };
}
}
