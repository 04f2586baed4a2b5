#include "app/VEDOzorevaDiz.h"

#include "app/CommandLine.h"
#include "platform/Locations.h"

#include <cstdio>

namespace
{
    juce::File instanceLockFile()
    {
        return platform::userDataFolder().getChildFile ("REZ EVIRA").getChildFile ("instance.lock");
    }
}

const juce::String VEDOzorevaDiz::getApplicationName()    { return "REZ EVIRA Zuviver"; }
const juce::String VEDOzorevaDiz::getApplicationVersion() { return ZAV_APP_VERSION; }
bool VEDOzorevaDiz::moreThanOneInstanceAllowed()          { return true; }

void VEDOzorevaDiz::initialise (const juce::String& commandLine)
{
    switch (runModeFor (commandLine))
    {
        case RunMode::install:
        case RunMode::remove:
            runCommandLine (commandLine);
            return;

        case RunMode::window:
        case RunMode::snapshot:
            std::fputs ("This build has no window yet. Use --install-zip ARCHIVE NAME or --remove NAME.\n", stderr);
            setApplicationReturnValue (1);
            quit();
            return;
    }
}

void VEDOzorevaDiz::runCommandLine (const juce::String& commandLine)
{
    CommandResult result;
    instanceLock = std::make_unique<platform::InstanceLock> (instanceLockFile());

    // Another instance may be installing or removing at this very moment:
    // refuse rather than race it for the same folders and the same record.
    if (instanceLock->tryAcquire() == platform::InstanceLock::Outcome::busy)
        result.message = "REZ EVIRA Zuviver is already running. Close it and try again.";
    else
        result = runCommand (commandLine);

    std::fputs (result.line().toRawUTF8(), stdout);
    std::fflush (stdout);

    setApplicationReturnValue (result.ok ? 0 : 1);
    quit();
}

void VEDOzorevaDiz::shutdown()
{
    instanceLock.reset();
}

void VEDOzorevaDiz::systemRequestedQuit()
{
    juce::MessageManager::getInstance()->stopDispatchLoop();
}
