#include "install/ArchiveUnpack.h"

#include "install/BundleLinks.h"
#include "install/ZipEntryCheck.h"

#include <memory>

namespace
{
    constexpr const char* limitVariable = "ZAV_UNPACK_LIMIT_MB";

    // Four times the largest installer the benchmark makes (512 MB): room
    // for any product, none for an archive of zeros that would fill the disk.
    constexpr juce::int64 defaultLimitMb = 2048;

    // What the entries take on the disk: each at least one block of 4 KB, as
    // small files do on common file systems.
    juce::int64 diskNeed (const juce::ZipFile& zip, juce::int64& declared)
    {
        constexpr juce::int64 block = 4096;
        juce::int64 need = 0;
        declared = 0;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto size = zip.getEntry (i)->uncompressedSize;
            declared += size;
            need += (juce::jmax (size, (juce::int64) 1) + block - 1) / block * block;
        }

        return need;
    }

    // Exactly `limit` bytes of a link entry's target text; more means the
    // entry is not what it says. No real link target is longer than a path may be.
    bool readLinkTarget (juce::InputStream& in, juce::int64 limit, juce::String& target)
    {
        if (limit > 4096)
            return false;

        juce::MemoryBlock text;
        const auto got = in.readIntoMemoryBlock (text, (ssize_t) limit + 1);

        if ((juce::int64) got != limit)
            return false;

        target = juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) text.getSize());
        return true;
    }

    // Exactly the declared number of bytes, every write checked; the copy
    // stops before writing anything past the declared size.
    bool writeWhole (juce::InputStream& in, juce::int64 declared, const juce::File& target)
    {
        // Unbuffered, so that each write's outcome is known at once, and no sync per file.
        juce::FileOutputStream out (target, 0);

        if (out.failedToOpen())
            return false;

        juce::HeapBlock<char> buffer (65536);
        juce::int64 written = 0;

        for (;;)
        {
            const auto n = in.read (buffer.get(), 65536);

            if (n <= 0)
                break;

            if (written + n > declared || ! out.write (buffer.get(), (size_t) n))
                return false;

            written += n;
        }

        return written == declared && out.getStatus().wasOk();
    }

    // The entry's name as the parts of a relative path, empty and "." parts
    // dropped; a backslash separates folders too.
    juce::StringArray partsOf (const juce::ZipFile::ZipEntry& entry)
    {
        juce::StringArray parts;
        parts.addTokens (entry.filename.replaceCharacter ('\\', '/'), "/", {});
        parts.removeEmptyStrings();
        parts.removeString (".");
        return parts;
    }

    // Where an entry with these parts lands: below `into`, or, when only the
    // bundle `top` is unpacked to `into`, at or below `into` for its entries
    // and nowhere for the rest (an invalid File).
    juce::File targetOf (juce::StringArray parts, const juce::File& into, const juce::String& top)
    {
        if (top.isEmpty())
            return into.getChildFile (parts.joinIntoString ("/"));

        if (parts[0] != top)
            return {};

        parts.remove (0);
        return parts.isEmpty() ? into : into.getChildFile (parts.joinIntoString ("/"));
    }

    bool unpackEntry (juce::ZipFile& zip, int index, const juce::File& into, const juce::String& top)
    {
        const auto* entry = zip.getEntry (index);
        const auto isFolder = entry->filename.replaceCharacter ('\\', '/').endsWithChar ('/');
        const auto parts = partsOf (*entry);

        // A name of no parts ("./") is the unpacking folder itself, which no file can be.
        if (parts.isEmpty())
            return isFolder || entry->filename.isEmpty();

        const auto target = targetOf (parts, into, top);

        if (target == juce::File())
            return true;

        // The names were checked before; this only keeps the promise if that check ever changes.
        if (target != into && ! target.isAChildOf (into))
            return false;

        if (isFolder)
            return target.createDirectory().wasOk();

        // A name given twice would replace (or, through a link, reach) what the first made.
        if (target.exists() || target.isSymbolicLink() || ! target.getParentDirectory().createDirectory())
            return false;

        const std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return false;

        if (entry->isSymbolicLink)
        {
            juce::String linkTarget;
            return readLinkTarget (*in, entry->uncompressedSize, linkTarget) && juce::File::createSymbolicLink (target, linkTarget, false);
        }

        if (! writeWhole (*in, entry->uncompressedSize, target))
            return false;

        // JUCE does not carry the archive's Unix modes over; execute bits
        // matter for the plug-in binaries and the application's program.
        const auto mode = entry->externalFileAttributes >> 16;
        return (mode & 0111) == 0 || target.setExecutePermission (true);
    }

    // Every check on the whole archive, then the entries `top` selects (all
    // when empty). The free space is that of `folder`, which `why` names.
    Unpacked unpackChecked (const juce::File& zip, const juce::File& into, const juce::String& top, const juce::File& folder, juce::String& why)
    {
        juce::ZipFile archive (zip);

        if (! zipEntryNamesAreSafe (zip, archive))
            return Unpacked::refused;

        // Refused from the sizes the archive declares, before a byte is written:
        // a few megabytes of archive can declare gigabytes of zeros.
        juce::int64 declared = 0;
        const auto need = diskNeed (archive, declared);
        const auto limit = unpackLimitBytes();
        const auto available = folder.getBytesFreeOnVolume();

        if (declared > limit)
        {
            why = "it unpacks to " + juce::File::descriptionOfSizeInBytes (declared) + ", more than the " + juce::File::descriptionOfSizeInBytes (limit) + " allowed";
            return Unpacked::tooLarge;
        }

        if (need > available)
        {
            why = "it needs " + juce::File::descriptionOfSizeInBytes (need) + " on the disk, more than the " + juce::File::descriptionOfSizeInBytes (available) + " free in "
                + folder.getFullPathName();
            return Unpacked::tooLarge;
        }

        for (int i = 0; i < archive.getNumEntries(); ++i)
            if (! unpackEntry (archive, i, into, top))
                return Unpacked::refused;

        return Unpacked::whole;
    }
}

juce::int64 unpackLimitBytes()
{
    const auto text = juce::SystemStats::getEnvironmentVariable (limitVariable, {}).trim();
    const auto mb = text.isNotEmpty() && text.containsOnly ("0123456789") ? text.getLargeIntValue() : defaultLimitMb;
    return juce::jmin (mb, (juce::int64) 1 << 30) * 1024 * 1024;
}

Unpacked unpackArchive (const juce::File& zip, const juce::File& into, juce::String& why)
{
    return unpackChecked (zip, into, {}, into.getParentDirectory(), why);
}

Unpacked unpackBundle (const juce::File& zip, const juce::String& top, const juce::File& bundle, const juce::File& folder, juce::String& why)
{
    if (bundle.exists() || bundle.isSymbolicLink() || top.isEmpty())
        return Unpacked::refused;

    return unpackChecked (zip, bundle, top, folder, why);
}

bool archiveHolds (const juce::File& zip, const juce::String& top)
{
    const juce::ZipFile archive (zip);

    for (int i = 0; i < archive.getNumEntries(); ++i)
        if (partsOf (*archive.getEntry (i))[0] == top)
            return true;

    return false;
}

bool unpackImageArchive (const juce::File& zip, const juce::File& into, juce::String& why)
{
    switch (unpackArchive (zip, into, why))
    {
        case Unpacked::whole:    return true;
        case Unpacked::refused:  why = "the archive is damaged or unsafe"; return false;
        case Unpacked::tooLarge: return false;
    }

    return false;
}

// A bundle must be a real folder whose links all stay inside it: it is
// copied whole into a folder that every user's plug-in hosts load from.
BundleState checkBundle (const juce::File& bundle)
{
    if (bundle.isSymbolicLink())
        return BundleState::unsafe;

    if (! bundle.isDirectory())
        return BundleState::absent;

    return bundleLinksStayInside (bundle.getFullPathName().toStdString()) ? BundleState::usable : BundleState::unsafe;
}
