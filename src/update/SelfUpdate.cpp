#include "update/SelfUpdate.h"

#include "catalog/ApiBase.h"
#include "catalog/JsonFetch.h"
#include "catalog/MetadataFetch.h"
#include "catalog/Version.h"
#include "platform/Locations.h"

#include <juce_events/juce_events.h>

juce::String manifestAddress()
{
    if (auto* value = std::getenv ("ZAV_CONNECT_MANIFEST"))
        return juce::String::fromUTF8 (value);

    return webSiteBase() + "/downloads/connect.json";
}

SelfUpdate::SelfUpdate() : alive (std::make_shared<std::atomic<bool>> (true)) {}

SelfUpdate::~SelfUpdate()
{
    stop();
}

void SelfUpdate::stop()
{
    // Both jobs stop at once; a replacement already under way runs to its end.
    *alive = false;
    checkJob.askToStop();
    downloadJob.askToStop();
}

bool SelfUpdate::check (std::function<void()> onDone)
{
    if (checking)
        return false;

    // With a key built in the offer comes from the maker's signed metadata,
    // the same document as the catalog's, and the manifest is not read.
    checking = checkJob.start ([this, address = manifestAddress(), base = apiBase(), root = publicKey,
                                onDone = std::move (onDone), flag = alive]
    {
        const auto fromMetadata = root.isNotEmpty();
        const auto answer = fromMetadata ? fetchMetadata (base, MetadataTrust (MetadataTrust::defaultFile(), root)) : MetadataAnswer();
        auto result = fromMetadata ? juce::var() : fetchJson (address, { "Cache-Control: no-cache" }, true);

        if (answer.reading.accepted())
        {
            const auto appEntry = answer.reading.content["app"];

            if (auto* entry = appEntry.getDynamicObject())
                entry->setProperty ("keys", answer.reading.keysText);

            auto* offer = new juce::DynamicObject();
            offer->setProperty (juce::Identifier (platform::word()), appEntry);
            result = juce::var (offer);
        }

        juce::MessageManager::callAsync ([this, result, onDone, flag, answer]
        {
            if (! *flag)
                return;

            checking = false;

            // A JSON object only (JUCE counts arrays as objects too).
            if (result.getDynamicObject() != nullptr)
                manifest = result;

            // No answer at all stays silent; a refused document is said.
            if (answer.fetched)
                refusal = answer.reading.sentence;

            if (onDone)
                onDone();
        });
    });

    return checking;
}

juce::var SelfUpdate::entry() const
{
    const auto e = manifest[juce::Identifier (platform::word())];
    return e.getDynamicObject() != nullptr ? e : juce::var();
}

namespace
{
    bool isSha256Hex (const juce::String& text)
    {
        return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
    }
}

bool SelfUpdate::available() const
{
    const auto e = entry();

    // An image that cannot be checked, or fetched over HTTP, is never offered;
    // nor the version just installed.
    const auto url = e["url"].toString();

    if (e.isVoid() || ! (url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://"))
        || ! isSha256Hex (e["sha256"].toString()) || (installedVersion.isNotEmpty() && latestVersion() == installedVersion))
        return false;

    return compareVersions (e["version"].toString(), ZAV_APP_VERSION) > 0;
}

juce::String SelfUpdate::latestVersion() const
{
    return entry()["version"].toString();
}
