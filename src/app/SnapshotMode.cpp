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
        std::function<bool()> call;

        void timerCallback() override
        {
            if (call())
                stopTimer();
        }
    };
}

void VEDOzorevaDiz::poll (std::function<bool()> step)
{
    auto timer = std::make_unique<Step>();
    timer->call = std::move (step);
    timer->startTimer (100);
    snapshotSteps.push_back (std::move (timer));
}

void VEDOzorevaDiz::runSnapshot (const juce::String& commandLine)
{
    const auto path = commandLine.fromFirstOccurrenceOf ("--snapshot ", false, false).unquoted();
    const auto output = fileFromUserPath (path);

    snapshotPanel = std::make_unique<MainComponent>();

    struct Plan
    {
        bool autoInstall, autoUpdate, installClicked = false, updateStarted = false;
        juce::uint32 started = juce::Time::getMillisecondCounter();
    };

    auto plan = std::make_shared<Plan> (Plan { isSet ("ZAV_AUTOINSTALL"), isSet ("ZAV_AUTOUPDATE") });

    // A real update ends the process with its restart; the picture is only
    // for an update that could not finish within the minute.
    const auto waitsForRestart = plan->autoUpdate && ! isSet ("ZAV_UPDATE_DRYRUN");

    // The steps wait for the state they need rather than for a fixed time
    // alone: "Install all" and the update need the catalog and the manifest,
    // and the picture shows the window once it has settled, at the latest
    // after a minute, whatever still runs then.
    poll ([this, plan, output, waitsForRestart]
    {
        auto& panel = *snapshotPanel;
        const auto elapsed = juce::Time::getMillisecondCounter() - plan->started;

        if (plan->autoInstall && ! plan->installClicked && elapsed >= 3000 && panel.catalogAnswered())
        {
            plan->installClicked = true;
            panel.clickInstallAll();
        }

        if (plan->autoUpdate && ! plan->updateStarted && elapsed >= 3000 && panel.updateChecked())
        {
            plan->updateStarted = true;
            panel.startOfferedUpdate();
        }

        const auto settled = ! waitsForRestart && panel.catalogAnswered() && panel.updateChecked() && ! panel.isBusy()
                          && plan->installClicked == plan->autoInstall && plan->updateStarted == plan->autoUpdate;

        if ((settled && elapsed >= 4500) || elapsed >= 60000)
        {
            finishSnapshot (output);
            return true;
        }

        return false;
    });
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
