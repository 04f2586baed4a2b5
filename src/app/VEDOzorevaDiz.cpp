#include "app/VEDOzorevaDiz.h"

#include "app/BuildSettings.h"
#include "app/CommandLine.h"
#include "app/Window.h"
#include "platform/AppBundle.h"
#include "platform/Display.h"
#include "platform/Locations.h"
#include "platform/Privileged.h"
#include "platform/TerminationSignals.h"
#include "ui/Look.h"
#include "ui/MainComponent.h"

#include <cstdio>

namespace
{
    const char* const alreadyRunning = "REZ EVIRA Zuviver is already running. Close it and try again.";
    const char* const lockUnavailable = "REZ EVIRA Zuviver can't make sure it runs only once, as its settings folder can't be written.";

    /** Why this process may not run beside others, or nothing when it holds the lock. */
    const char* refusal (platform::InstanceLock::Outcome outcome)
    {
        switch (outcome)
        {
            case platform::InstanceLock::Outcome::acquired:    return nullptr;
            case platform::InstanceLock::Outcome::busy:        return alreadyRunning;
            case platform::InstanceLock::Outcome::unavailable: return lockUnavailable;
        }

        return lockUnavailable;
    }

    juce::File instanceLockFile()
    {
        return platform::userDataFolder().getChildFile ("REZ EVIRA").getChildFile ("instance.lock");
    }
}

VEDOzorevaDiz::VEDOzorevaDiz() = default;
VEDOzorevaDiz::~VEDOzorevaDiz() = default;

const juce::String VEDOzorevaDiz::getApplicationName()    { return "REZ EVIRA Zuviver"; }
const juce::String VEDOzorevaDiz::getApplicationVersion() { return ZAV_APP_VERSION; }
bool VEDOzorevaDiz::moreThanOneInstanceAllowed()          { return true; }

void VEDOzorevaDiz::initialise (const juce::String& commandLine)
{
    // Where this program runs from, noted before anything could replace it.
    platform::runningBundle();

    look = std::make_unique<Look>();
    juce::Desktop::getInstance().setDefaultLookAndFeel (look.get());

    switch (runModeFor (commandLine))
    {
        case RunMode::install:
        case RunMode::remove:
        case RunMode::rollBack:
            runCommandLine (commandLine);
            return;

        case RunMode::snapshot:
            if (! takeInstanceLock())
            {
                setApplicationReturnValue (1);
                quit();
                return;
            }

            endInOrderWhenAsked();
            runSnapshot (commandLine);
            return;

        case RunMode::window:
            // A second start just ends, as a second click on the icon should.
            if (! takeInstanceLock())
            {
                quit();
                return;
            }

            if (! platform::hasDisplay() || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            {
                std::fprintf (stderr, "%s\n", "REZ EVIRA Zuviver needs a display to open its window.");
                setApplicationReturnValue (1);
                quit();
                return;
            }

            endInOrderWhenAsked();
            window = std::make_unique<Window>();
            return;
    }
}

void VEDOzorevaDiz::endInOrderWhenAsked()
{
    // A logout, a shutdown or Ctrl-C ends the process through the same
    // shutdown as closing the window: the transfer stops, a placement or a
    // password prompt under way runs to its answer, nothing is left behind.
    // The status still tells the caller that the process was asked to end.
    platform::routeTerminationRequests ([this] (int signalNumber)
    {
        setApplicationReturnValue (128 + signalNumber);
        systemRequestedQuit();
    });
}

bool VEDOzorevaDiz::takeInstanceLock()
{
    instanceLock = std::make_unique<platform::InstanceLock> (instanceLockFile());

    // Placements clear what other runs left behind, which is only safe while
    // no other instance of this user's can be placing anything.
    if (const auto* reason = refusal (instanceLock->tryAcquire()))
    {
        std::fprintf (stderr, "%s\n", reason);
        instanceLock.reset();
        return false;
    }

    return true;
}

void VEDOzorevaDiz::runCommandLine (const juce::String& commandLine)
{
    CommandResult result;
    instanceLock = std::make_unique<platform::InstanceLock> (instanceLockFile());

    // Another instance may be installing or removing at this very moment:
    // refuse rather than race it for the same folders and the same record.
    if (const auto* reason = refusal (instanceLock->tryAcquire()))
        result.message = reason;
    else
        result = runCommand (commandLine);

    std::fputs (result.line().toRawUTF8(), stdout);
    std::fflush (stdout);

    setApplicationReturnValue (result.ok ? 0 : 1);
    quit();
}

void VEDOzorevaDiz::shutdown()
{
    // Also when the end did not come through systemRequestedQuit: the
    // message loop has ended, and a job must not wait for it below.
    platform::refusePromptsFromNowOn();

    // Out of sight first: closing a window whose job is still placing bundles
    // waits for the job, and the user should not see a frozen window meanwhile.
    // Its system window goes at once; a hidden one could stay on the screen,
    // its unmapping still queued, while the wait below holds the message thread.
    if (window != nullptr)
        window->removeFromDesktop();

    window.reset();
    snapshotSteps.clear();
    snapshotPanel.reset();
    juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
    look.reset();
    instanceLock.reset();
    buildSettings::reached ("shutdown");
}

void VEDOzorevaDiz::systemRequestedQuit()
{
    platform::refusePromptsFromNowOn();
    juce::MessageManager::getInstance()->stopDispatchLoop();
}
