#include "ui/MainComponent.h"

#include "install/Installed.h"

void MainComponent::refresh()
{
    int installed = 0, updates = 0;
    bool layoutChanged = false;

    for (auto* row : rows)
    {
        const auto& id = row->product.id;
        const auto place = id == installingId ? QueuePlace::installing
                         : installQueue.contains (id) ? QueuePlace::queued
                                                      : QueuePlace::none;
        const auto state = rowStateFor (Installed::version (id), latestVersion (id), place);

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

    juce::String error;

    if (Installer::remove (product, error))
        setStatus (product.name + " removed.", false);
    else
        setStatus (error, true);

    refresh();
}
