#include "ui/MainComponent.h"

#include "app/BuildSettings.h"
#include "platform/AppBundle.h"

void MainComponent::checkSelfUpdate()
{
    // As with the catalog, one check at a time holds one thread, however
    // often "Refresh" is pressed against a slow site.
    if (selfUpdateChecking || selfUpdate.progress >= 0.0)
        return;

    // The update object is a member: while it is alive, so is this panel.
    selfUpdateChecking = selfUpdate.check ([this]
    {
        selfUpdateChecking = false;
        ++updateChecks;

        // A refused document is said, as silence is what holding updates back needs;
        // never over the line of a step under way. Once one is accepted again, it goes.
        if (selfUpdate.refusal.isNotEmpty() && installingId.isEmpty() && ! stepUnderWay())
            setStatus (selfUpdate.refusal, true);
        else if (selfUpdate.refusal.isEmpty() && statusIsError && statusText == updateRefusalShown)
            setStatus ({}, false);

        updateRefusalShown = selfUpdate.refusal;

        showUpdateCard();
    });

    if (! selfUpdateChecking)
        setStatus ("Couldn't look for an update of REZ EVIRA Zuviver. Close some programs and try again.", true);
}

void MainComponent::showUpdateCard()
{
    updateCard.setVisible (selfUpdate.available() || selfUpdate.progress >= 0.0);
    resized();
    repaint();
}

void MainComponent::startOfferedUpdate()
{
    if (selfUpdate.available())
        startSelfUpdate();
}

bool MainComponent::updateChecked() const
{
    return updateChecks > 0 && ! selfUpdateChecking;
}

bool MainComponent::refusedDuringSelfUpdate()
{
    if (selfUpdate.progress < 0.0)
        return false;

    setStatus ("Wait until REZ EVIRA Zuviver has updated itself.", false);
    return true;
}

void MainComponent::startSelfUpdate()
{
    // Replacing the application ends this process: never while plug-ins are
    // being placed or wait in the queue.
    if (installingId.isNotEmpty() || ! installQueue.isEmpty() || installer.isThreadRunning())
    {
        setStatus ("Wait until the plug-in installs have finished, then update.", false);
        return;
    }

    if (stepUnderWay())
    {
        setStatus (removingId.isNotEmpty() ? "Wait until the removal has finished, then update."
                                           : "Wait until the roll back has finished, then update.", false);
        return;
    }

    // The card may still show an offer that has gone meanwhile (the version
    // was just installed, or the manifest changed).
    if (! selfUpdate.available())
    {
        showUpdateCard();
        return;
    }

    const auto started = selfUpdate.downloadAndInstall ([this] { updateCard.repaint(); },
                                                        [this] (bool ok, juce::String text) { selfUpdateFinished (ok, text); });

    if (started)
        setStatus ("Downloading REZ EVIRA Zuviver " + selfUpdate.latestVersion() + "...", false);
    else
        setStatus ("Couldn't start the update. Close some programs and try again.", true);

    updateCard.repaint();
}

void MainComponent::selfUpdateFinished (bool ok, const juce::String& text)
{
    // The version just installed is offered no more.
    showUpdateCard();

    if (! ok)
    {
        setStatus (text + " You can also get it from " + buildSettings::webSiteName() + ".", true);
        return;
    }

    if (text.startsWith ("dry run: "))
    {
        setStatus (text, false);
        return;
    }

    const auto version = selfUpdate.installedVersion;

    if (! platform::restartWhenGone (juce::File (text)))
    {
        setStatus ("Updated to Zuviver " + version + ". Start REZ EVIRA Zuviver again to use it.", false);
        return;
    }

    setStatus ("Updated to Zuviver " + version + ". Restarting...", false);
    juce::Timer::callAfterDelay (300, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
}
