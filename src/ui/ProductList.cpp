#include "ui/MainComponent.h"

#include "install/Installed.h"
#include "install/KeptArchives.h"
#include "install/RollBack.h"

void MainComponent::refresh()
{
    int installed = 0, updates = 0;
    bool layoutChanged = false;
    const auto removalsWait = installingId.isNotEmpty() || stepUnderWay();
    const KeptArchives kept;

    for (auto* row : rows)
    {
        const auto& id = row->product.id;
        const auto place = id == installingId ? QueuePlace::installing
                         : id == removingId ? QueuePlace::removing
                         : id == rollingBackId ? QueuePlace::rollingBack
                         : installQueue.contains (id) ? QueuePlace::queued
                                                      : QueuePlace::none;
        const auto state = rowStateFor (Installed::version (id), latestVersion (id), place, removalsWait, loadNotes[id],
                                        kept.earlierVersion (id));

        row->show (state);
        installed += state.installed ? 1 : 0;
        updates += state.hasUpdate ? 1 : 0;

        const auto visible = shownUnderTab (currentTab, state);

        if (row->isVisible() != visible)
        {
            row->setVisible (visible);
            layoutChanged = true;
        }
    }

    const auto summary = summaryLine (rows.size(), installed, updates);

    if (summary != summaryText)
    {
        summaryText = summary;
        repaint (268, 66, juce::jmax (getWidth() - 564, 0), 18);
    }

    const std::pair<Btn*, int> counts[] = { { &tabAll, rows.size() }, { &tabInstalled, installed }, { &tabUpdates, updates } };

    for (int i = 0; i < 3; ++i)
    {
        auto& tab = *counts[i].first;
        const auto text = juce::String (counts[i].second);
        const auto accent = &tab == &tabUpdates && updates != 0;

        if (tab.countText != text || tab.accent != accent)
        {
            tab.countText = text;
            tab.accent = accent;
            tab.repaint();
        }

        tab.setToggleState (currentTab == i, juce::dontSendNotification);
    }

    // The idle window refreshes every 1.5 seconds: lay out and repaint only
    // what changed, so that an unchanged list costs no drawing at all.
    if (layoutChanged)
    {
        layOutGrid();
        repaint (viewport.getBounds());
    }
}

void MainComponent::queueInstall (const juce::String& id)
{
    if (refusedDuringSelfUpdate())
        return;

    if (! installQueue.contains (id) && id != installingId)
        installQueue.add (id);

    refresh();
    installNext();
}

void MainComponent::removeProduct (const Product& product)
{
    if (refusedDuringSelfUpdate())
        return;

    // One step that may ask for the password at a time ("Remove" is disabled
    // meanwhile; this catches a click that was already on its way).
    if (stepUnderWay() || installingId.isNotEmpty())
        return;

    // Off the message thread: a password prompt may take as long as the user
    // likes, and the window must stay live meanwhile.
    juce::Component::SafePointer<MainComponent> panel (this);

    const auto started = stepJob.start ([panel, product]
    {
        juce::String text;
        const auto ok = Installer::remove (product, text);

        juce::MessageManager::callAsync ([panel, product, ok, text]
        {
            if (auto* p = panel.getComponent())
                p->removalFinished (product, ok, text);
        });
    });

    if (! started)
    {
        setStatus ("Couldn't start the removal. Close some programs and try again.", true);
        return;
    }

    removingId = product.id;
    setStatus ("Removing " + product.name + "...", false);
    refresh();
}

void MainComponent::removalFinished (const Product& product, bool ok, const juce::String& text)
{
    removingId.clear();

    if (ok)
        setStatus (product.name + " removed.", false);
    else
        setStatus (text, true);

    refresh();

    // Installs asked for meanwhile waited in the queue.
    installNext();
}

bool MainComponent::stepUnderWay() const
{
    return removingId.isNotEmpty() || rollingBackId.isNotEmpty();
}

void MainComponent::rollBackProduct (const Product& product)
{
    if (refusedDuringSelfUpdate())
        return;

    // Like "Remove": one step that may ask for the password at a time.
    if (stepUnderWay() || installingId.isNotEmpty())
        return;

    const auto earlier = KeptArchives().earlierVersion (product.id);

    if (earlier.isEmpty())
        return;

    // An install from the kept archive, with its checks and perhaps a
    // password prompt: off the message thread, like a removal.
    juce::Component::SafePointer<MainComponent> panel (this);

    const auto started = stepJob.start ([panel, product]
    {
        KeptArchives kept;
        juce::String version, text, note;
        const auto ok = rollBack (product, kept, version, text);

        if (ok)
        {
            text = version;
            note = Installer::loadNote (product, version);
        }

        juce::MessageManager::callAsync ([panel, product, ok, text, note]
        {
            if (auto* p = panel.getComponent())
                p->rollBackFinished (product, ok, text, note);
        });
    });

    if (! started)
    {
        setStatus ("Couldn't start the roll back. Close some programs and try again.", true);
        return;
    }

    rollingBackId = product.id;
    setStatus ("Rolling " + product.name + " back to " + earlier + "...", false);
    refresh();
}

void MainComponent::rollBackFinished (const Product& product, bool ok, const juce::String& text, const juce::String& note)
{
    rollingBackId.clear();

    if (ok)
    {
        loadNotes[product.id] = note;
        setStatus (note.isNotEmpty() ? note : product.name + " rolled back to " + text + ". Rescan plug-ins in your DAW.", note.isNotEmpty());
    }
    else
    {
        setStatus (text, true);
    }

    refresh();

    // Installs asked for meanwhile waited in the queue.
    installNext();
}
