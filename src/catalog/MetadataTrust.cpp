#include "catalog/MetadataTrust.h"

#include "catalog/Json.h"
#include "platform/AtomicFile.h"
#include "platform/FolderLock.h"
#include "platform/Locations.h"
#include "platform/ReadOnlyFile.h"

#include <ctime>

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

    Kept readKept (const juce::File& file)
    {
        juce::MemoryBlock bytes;

        if (! platform::ReadOnlyFile (file).readAll (bytes, maxFileBytes))
            return {};

        const auto kept = parseJson (bytes.toString());
        const auto serial = kept["serial"];
        return { kept["keys"].isString() ? kept["keys"].toString() : juce::String(),
                 serial.isInt() || serial.isInt64() ? (juce::uint64) juce::jmax ((juce::int64) 0, (juce::int64) serial) : 0 };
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
    return readKept (file).keys;
}

juce::uint64 MetadataTrust::highestSerial() const
{
    return readKept (file).serial;
}

signedMetadata::Reading MetadataTrust::take (const juce::var& document, juce::int64 now)
{
    file.getParentDirectory().createDirectory();
    const platform::FolderLock lock (file.getParentDirectory(), lockWaitMs);

    // Read under the lock, so that a serial another process kept meanwhile counts.
    const auto kept = readKept (file);
    auto reading = signedMetadata::read (document, kept.keys, kept.serial, builtInRoot, platform::word(), now);

    if (! reading.accepted() || ! lock.isLocked() || (reading.serial == kept.serial && reading.keysText == kept.keys))
        return reading;

    auto* record = new juce::DynamicObject();
    record->setProperty ("keys", reading.keysText);
    record->setProperty ("serial", (juce::int64) reading.serial);
    const auto text = juce::JSON::toString (juce::var (record)) + "\n";
    platform::replaceFileAtomically (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    return reading;
}
