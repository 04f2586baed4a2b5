#include "ui/MainComponent.h"

#include "app/BuildSettings.h"
#include "platform/AppBundle.h"

void MainComponent::checkSelfUpdate()
{
    // As with the catalog, one check at a time holds one thread, however
    // often "Refresh" is pressed against a slow site.
    if (selfUpdateChecking || selfUpdate.progress >= 0.0)
        return;

    selfUpdateChecking = true;

    // The update object is a member: while it is alive, so is this panel.
    selfUpdate.check ([this]
    {
        selfUpdateChecking = false;
        showUpdateCard();
    });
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

    setStatus ("Downloading REZ EVIRA Zuviver " + selfUpdate.latestVersion() + "...", false);

    selfUpdate.downloadAndInstall ([this] { updateCard.repaint(); },
                                   [this] (bool ok, juce::String text) { selfUpdateFinished (ok, text); });
    updateCard.repaint();
}

void MainComponent::selfUpdateFinished (bool ok, const juce::String& text)
{
    updateCard.repaint();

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
