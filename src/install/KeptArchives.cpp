#include "install/KeptArchives.h"

#include "catalog/Json.h"
#include "install/BundleVersion.h"
#include "install/Sha256.h"
#include "platform/AtomicFile.h"
#include "platform/FolderCheck.h"
#include "platform/Locations.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace
{
    constexpr const char* recordName = "kept.json";

    // Each change is a read-modify-write of the record and the files it lists.
    std::mutex keptLock;

    struct Entry
    {
        juce::String version, digest, name;
        juce::int64 size = 0;
        juce::int64 order = 0;   // larger: kept later
        juce::String signature;  // the maker's, as the download carried it; empty when none was checked
    };

    struct Slot
    {
        std::optional<Entry> current, earlier;
    };

    using Record = std::map<juce::String, Slot>;

    bool isKnownProduct (const juce::String& id)
    {
        for (auto& p : products())
            if (p.id == id)
                return true;

        return false;
    }

    // The record is read back from the disk, so every name in it is checked
    // before it becomes a path: only a file of our own naming in the folder.
    bool isOwnName (const juce::String& name, const juce::String& id)
    {
        return name.startsWith (id + "-") && name.endsWith (".zip") && ! name.contains ("..")
            && name.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-.");
    }

    bool isCount (const juce::var& v)
    {
        return v.isInt() || v.isInt64();
    }

    std::optional<Entry> readEntry (const juce::var& v, const juce::String& id)
    {
        if (! v.isObject() || ! isCount (v["size"]) || ! isCount (v["order"]))
            return {};

        Entry e { v["version"].toString(), v["digest"].toString(), v["file"].toString(), (juce::int64) v["size"], (juce::int64) v["order"],
                  v["signature"].toString() };

        if (! isPlainVersion (e.version) || e.digest.length() != 64 || ! e.digest.containsOnly ("0123456789abcdef")
            || ! isOwnName (e.name, id) || e.size <= 0 || e.order < 0)
            return {};

        // Only checked again where it is used; an odd one is as good as none.
        if (e.signature.length() > 128 || ! e.signature.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="))
            e.signature.clear();

        return e;
    }

    Record read (const juce::File& file)
    {
        Record record;
        const auto parsed = parseJson (file.loadFileAsString());
        auto* object = parsed.getDynamicObject();

        if (object == nullptr)
            return record;

        for (auto& property : object->getProperties())
        {
            const auto id = property.name.toString();

            if (! isKnownProduct (id))
                continue;

            Slot slot { readEntry (property.value["current"], id), readEntry (property.value["earlier"], id) };

            // One file never stands for two versions.
            if (slot.current && slot.earlier && slot.current->name == slot.earlier->name)
                slot.earlier.reset();

            if (slot.current || slot.earlier)
                record[id] = slot;
        }

        return record;
    }

    juce::var toVar (const Entry& e)
    {
        auto* object = new juce::DynamicObject();
        const juce::var v (object);
        object->setProperty ("version", e.version);
        object->setProperty ("digest", e.digest);
        object->setProperty ("file", e.name);
        object->setProperty ("size", e.size);
        object->setProperty ("order", e.order);

        if (e.signature.isNotEmpty())
            object->setProperty ("signature", e.signature);

        return v;
    }

    bool write (const juce::File& file, const Record& record)
    {
        auto* object = new juce::DynamicObject();
        const juce::var all (object);

        for (const auto& [id, slot] : record)
        {
            auto* entries = new juce::DynamicObject();
            const juce::var v (entries);

            if (slot.current)
                entries->setProperty ("current", toVar (*slot.current));

            if (slot.earlier)
                entries->setProperty ("earlier", toVar (*slot.earlier));

            object->setProperty (id, v);
        }

        const auto text = juce::JSON::toString (all);
        return platform::replaceFileAtomically (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    std::vector<Entry*> entriesOf (Record& record)
    {
        std::vector<Entry*> entries;

        for (auto& [id, slot] : record)
            for (auto* e : { &slot.current, &slot.earlier })
                if (e->has_value())
                    entries.push_back (&e->value());

        return entries;
    }

    // The archives kept longest ago go first, until all of them fit.
    void trim (Record& record, juce::int64 limit)
    {
        auto entries = entriesOf (record);
        std::sort (entries.begin(), entries.end(), [] (const Entry* a, const Entry* b) { return a->order < b->order; });

        juce::int64 total = 0;

        for (auto* e : entries)
            total += e->size;

        std::vector<juce::String> dropped;

        for (auto* e : entries)
        {
            if (total <= limit)
                break;

            total -= e->size;
            dropped.push_back (e->name);
        }

        for (auto it = record.begin(); it != record.end();)
        {
            auto& slot = it->second;

            for (auto* e : { &slot.current, &slot.earlier })
                if (e->has_value() && std::find (dropped.begin(), dropped.end(), (*e)->name) != dropped.end())
                    e->reset();

            it = slot.current || slot.earlier ? std::next (it) : record.erase (it);
        }
    }

    // Whatever the record does not list is gone: archives let go, copies cut
    // short by a full disk or a killed process, temporary files of the record.
    void clearUnlisted (const juce::File& folder, Record record)
    {
        juce::StringArray listed { recordName };

        for (auto* e : entriesOf (record))
            listed.add (e->name);

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            if (! listed.contains (entry.getFile().getFileName()))
                entry.getFile().deleteFile();
    }

    std::optional<Entry> findEarlier (const juce::File& folder, const juce::String& id)
    {
        auto record = read (folder.getChildFile (recordName));
        const auto found = record.find (id);

        if (found == record.end() || ! found->second.earlier || ! folder.getChildFile (found->second.earlier->name).existsAsFile())
            return {};

        return found->second.earlier;
    }
}

KeptArchives::KeptArchives()
    : KeptArchives (platform::userDataFolder().getChildFile ("REZ EVIRA").getChildFile ("kept"), sizeLimit)
{
}

KeptArchives::KeptArchives (const juce::File& f, juce::int64 limitBytes) : folder (f), limit (limitBytes) {}

juce::File KeptArchives::recordFile() const
{
    return folder.getChildFile (recordName);
}

void KeptArchives::keepDownload (const Product& product, const juce::String& version, const juce::File& download, const juce::String& digest,
                                 const juce::String& signature)
{
    keep (product, version, download, digest, signature, true);
}

void KeptArchives::keepCopy (const Product& product, const juce::String& version, const juce::File& archive)
{
    // Taken before the copy and checked on it, so the copy is what the user's archive held.
    keep (product, version, archive, version.isNotEmpty() ? sha256OfFile (archive) : juce::String(), {}, false);
}

void KeptArchives::keep (const Product& product, const juce::String& version, const juce::File& source,
                         const juce::String& digest, const juce::String& signature, bool mayLink)
{
    // Per user and private: the archives are the user's installs.
    if (! folder.getParentDirectory().createDirectory() || ! platform::makePrivateFolder (folder))
        return;

    // Copied and checked before the record is locked, so that a window
    // reading what is kept never waits for a large archive. Unlisted until
    // the record names it, the new file counts for nothing meanwhile.
    std::optional<Entry> current;
    const auto size = source.getSize();

    if (isPlainVersion (version) && digest.length() == 64 && size > 0 && size <= limit)
    {
        const Entry e { version, digest, product.id + "-" + juce::Uuid().toString() + ".zip", size, 0, signature };
        const auto file = folder.getChildFile (e.name);

        // A second name for our own download costs neither time nor space;
        // anything else is copied, and a copy that is not whole is never listed.
        std::error_code linkError;

        if (mayLink)
            std::filesystem::create_hard_link (source.getFullPathName().toStdString(), file.getFullPathName().toStdString(), linkError);

        bool placed = mayLink && ! linkError;

        if (! placed)
        {
            file.deleteFile();
            juce::FileInputStream in (source);
            placed = in.openedOk() && platform::replaceFileAtomically (file, in) && sha256OfFile (file) == digest;
        }

        if (placed)
            current = e;
    }

    const std::lock_guard<std::mutex> guard (keptLock);

    auto record = read (recordFile());

    if (current)
        for (auto* e : entriesOf (record))
            current->order = std::max (current->order, e->order + 1);

    auto& slot = record[product.id];

    // What was current was installed before this version; a reinstall of the
    // same version leaves the earlier one as it was.
    const auto earlier = ! slot.current ? std::optional<Entry>()
                       : slot.current->version != version ? slot.current
                                                          : slot.earlier;

    slot = { current, earlier };
    trim (record, limit);

    // A record that cannot be written leaves the old one, and the new copy goes.
    const auto written = write (recordFile(), record);
    clearUnlisted (folder, written ? record : read (recordFile()));
}

juce::String KeptArchives::earlierVersion (const juce::String& productId) const
{
    const std::lock_guard<std::mutex> guard (keptLock);
    const auto earlier = findEarlier (folder, productId);
    return earlier ? earlier->version : juce::String();
}

bool KeptArchives::earlierArchive (const Product& product, juce::File& archive, juce::String& version, juce::String& signature,
                                   juce::String& error) const
{
    std::optional<Entry> earlier;

    {
        const std::lock_guard<std::mutex> guard (keptLock);
        earlier = findEarlier (folder, product.id);
    }

    if (! earlier)
    {
        error = "There is no earlier version of " + product.name + " to roll back to.";
        return false;
    }

    // Read without the lock: a window reading what is kept never waits for a large archive.
    const auto file = folder.getChildFile (earlier->name);

    if (sha256OfFile (file) != earlier->digest)
    {
        error = "The kept installer of " + product.name + " " + earlier->version
              + " has changed since it was kept, so it was not used. Nothing was changed.";
        return false;
    }

    archive = file;
    version = earlier->version;
    signature = earlier->signature;
    return true;
}

void KeptArchives::rolledBack (const Product& product)
{
    const std::lock_guard<std::mutex> guard (keptLock);

    auto record = read (recordFile());
    const auto found = record.find (product.id);

    if (found == record.end() || ! found->second.earlier)
        return;

    found->second = { found->second.earlier, {} };

    if (write (recordFile(), record))
        clearUnlisted (folder, record);
}
