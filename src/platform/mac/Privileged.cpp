#include "platform/Privileged.h"

#include "platform/Locations.h"
#include "platform/mac/AdminScripts.h"
#include "platform/mac/AppleScriptRun.h"
#include "platform/mac/BundleLocation.h"

#include <mutex>

namespace platform
{
namespace
{
    bool runAsAdministrator (const juce::String& script, juce::String& error)
    {
        // One script at a time in the process, so a placement and the replacement never interleave.
        static std::mutex oneAtATime;
        const std::lock_guard<std::mutex> hold (oneAtATime);
        return mac::runAdminScript (script, mac::adminModeFromEnvironment(), mac::systemTools(),
                                    mac::runAppleScriptOnMainThread, error);
    }
}

void refusePromptsFromNowOn()
{
    mac::refuseMainThreadScripts();
}

bool placeBundles (const ArchivePlacement& placement, juce::String& error)
{
    std::vector<mac::Move> moves;
    for (const auto& b : placement.bundles)
        moves.push_back ({ b.source, b.destination });

    // The per-user copies are the application's to delete, as the user, never root's.
    return runAsAdministrator (mac::placementScript (mac::systemTools(), systemVst3Folder(), systemAuFolder(), moves, {}), error);
}

bool removeBundles (const juce::String&, const juce::Array<juce::File>& bundles, juce::String& error)
{
    return runAsAdministrator (mac::removalScript (bundles, {}), error);
}

bool replaceApplication (const juce::File&, const MakersSignature&, const juce::File& newApp, const juce::File& app, juce::String& error)
{
    if (runAsAdministrator (mac::replacementScript (mac::systemTools(), newApp, mac::stagingFor (app), app), error))
        return true;

    // Even root is refused an application that App Management guards.
    if (mac::saysNotPermitted (error))
        error = mac::appManagementSentence (app);

    return false;
}
}
