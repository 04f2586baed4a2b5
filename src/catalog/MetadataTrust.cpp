/*
 * Keeps the accepted key document and serial in a small JSON file and judges new documents against
 * it. `take` runs in a fixed order: lock the folder, read the record, let signedMetadata::read
 * decide, then replace the record if it changed. Nothing is cached in the object, so each call
 * sees what is on disk at that moment.
 */
#include "catalog/MetadataTrust.h"

#include "catalog/Json.h"
#include "platform/AtomicFile.h"
#include "platform/FolderLock.h"
#include "platform/Locations.h"
#include "platform/ReadOnlyFile.h"

#include <ctime>
#include <optional>

namespace
{
    // A key document and a number: anything larger is not ours.
    constexpr juce::int64 maxFileBytes = 64 * 1024;
    constexpr int lockWaitMs = 5000;

    struct Kept
    {
        juce::String keys;
        juce::uint64 serial = 0;
    };

    // Nothing when there is a record that cannot be read: taking that for
    // none would trust the built-in key afresh and forget every serial seen.
    std::optional<Kept> readKept (const juce::File& file)
    {
        // A link whose target is gone doesn't count as existing. Testing for the link as well
        // sends it on to the read below instead of taking it for a first run.
        if (! file.exists() && ! file.isSymbolicLink())
            return Kept {};

        juce::MemoryBlock bytes;

        if (! platform::ReadOnlyFile (file).readAll (bytes, maxFileBytes))
            return std::nullopt;

        const auto kept = parseJson (bytes.toString());
        const auto serial = kept["serial"];

        // A negative serial must be refused here, since the cast to unsigned would turn -1 into
        // the largest possible serial.
        if (kept.getDynamicObject() == nullptr || ! kept["keys"].isString() || ! (serial.isInt() || serial.isInt64())
            || (juce::int64) serial < 0)
            return std::nullopt;

        return Kept { kept["keys"].toString(), (juce::uint64) (juce::int64) serial };
    }
}

juce::int64 secondsNow()
{
    return (juce::int64) std::time (nullptr);
}

juce::File MetadataTrust::defaultFile()
{
    return platform::userDataFolder().getChildFile ("REZ EVIRA").getChildFile ("trust.json");
}

MetadataTrust::MetadataTrust (juce::File f, juce::String root) : file (std::move (f)), builtInRoot (std::move (root)) {}

juce::String MetadataTrust::keys() const
{
    // An unreadable record gives the same empty text as an absent one; only `take` tells the two
    // apart.
    return readKept (file).value_or (Kept {}).keys;
}

juce::uint64 MetadataTrust::highestSerial() const
{
    return readKept (file).value_or (Kept {}).serial;
}

signedMetadata::Reading MetadataTrust::take (const juce::var& document, juce::int64 now)
{
    // The folder has to exist before the lock is taken in it, which matters on the first run.
    file.getParentDirectory().createDirectory();
    const platform::FolderLock lock (file.getParentDirectory(), lockWaitMs);

    // Read under the lock, so that a serial another process kept meanwhile counts.
    const auto kept = readKept (file);

    if (! kept)
    {
        signedMetadata::Reading refused;
        refused.sentence = "Couldn't read what this computer trusts of REZ EVIRA's keys in " + file.getFullPathName()
                         + ", so nothing was installed or updated from the catalog.";
        return refused;
    }

    auto reading = signedMetadata::read (document, kept->keys, kept->serial, builtInRoot, platform::word(), now);

    // Without the lock the reading is still returned but not stored, as a write could overwrite a
    // higher serial from another process. The test is for any difference, not for growth, because
    // a new key document may arrive with a lower serial.
    if (! reading.accepted() || ! lock.isLocked() || (reading.serial == kept->serial && reading.keysText == kept->keys))
        return reading;

    auto* record = new juce::DynamicObject();
    record->setProperty ("keys", reading.keysText);
    record->setProperty ("serial", (juce::int64) reading.serial);
    const auto text = juce::JSON::toString (juce::var (record)) + "\n";
    platform::replaceFileAtomically (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    return reading;
}
