#include "update/SelfUpdate.h"

#include "catalog/ApiBase.h"
#include "catalog/JsonFetch.h"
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

    checking = checkJob.start ([this, address = manifestAddress(), onDone = std::move (onDone), flag = alive]
    {
        auto result = fetchJson (address, { "Cache-Control: no-cache" }, true);

        juce::MessageManager::callAsync ([this, result, onDone, flag]
        {
            if (! *flag)
                return;

            checking = false;

            // A JSON object only (JUCE counts arrays as objects too).
            if (result.getDynamicObject() != nullptr)
                manifest = result;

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
