#include "app/VEDOzorevaDiz.h"

#include "app/Snapshot.h"
#include "install/UserPath.h"
#include "ui/MainComponent.h"

#include <cstdio>

namespace
{
    bool isSet (const char* name)
    {
        return juce::SystemStats::getEnvironmentVariable (name, {}).isNotEmpty();
    }

    struct Step : juce::Timer
    {
        std::function<void()> call;

        void timerCallback() override
        {
            stopTimer();
            call();
        }
    };
}

void VEDOzorevaDiz::after (int milliseconds, std::function<void()> step)
{
    auto timer = std::make_unique<Step>();
    timer->call = std::move (step);
    timer->startTimer (milliseconds);
    snapshotSteps.push_back (std::move (timer));
}

void VEDOzorevaDiz::runSnapshot (const juce::String& commandLine)
{
    const auto path = commandLine.fromFirstOccurrenceOf ("--snapshot ", false, false).unquoted();
    const auto output = fileFromUserPath (path);

    snapshotPanel = std::make_unique<MainComponent>();
    juce::Component::SafePointer<MainComponent> panel (snapshotPanel.get());

    const auto autoInstall = isSet ("ZAV_AUTOINSTALL");

    if (autoInstall)
        after (3000, [panel]
        {
            if (auto* p = panel.getComponent())
                p->clickInstallAll();
        });

    const auto autoUpdate = isSet ("ZAV_AUTOUPDATE");

    if (autoUpdate)
        after (3000, [panel]
        {
            if (auto* p = panel.getComponent())
                p->startOfferedUpdate();
        });

    const auto longWait = autoInstall || (autoUpdate && ! isSet ("ZAV_UPDATE_DRYRUN"));
    after (longWait ? 60000 : 4500, [this, output] { finishSnapshot (output); });
}

void VEDOzorevaDiz::finishSnapshot (const juce::File& output)
{
    juce::String error;

    if (! writeSnapshot (*snapshotPanel, output, error))
    {
        std::fprintf (stderr, "%s\n", error.toRawUTF8());
        setApplicationReturnValue (1);
    }

    juce::MessageManager::getInstance()->stopDispatchLoop();
}
