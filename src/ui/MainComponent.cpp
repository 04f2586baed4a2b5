#include "ui/MainComponent.h"

#include "catalog/ApiBase.h"
#include "install/Installed.h"

MainComponent::MainComponent() : apiBaseUrl (apiBase())
{
    grid = std::make_unique<Grid>();

    for (auto& product : products())
    {
        auto* row = rows.add (new Row (product));
        row->actionButton.onClick = [this, row] { if (row->takesClicks()) queueInstall (row->product.id); };
        row->removeButton.onClick = [this, row] { if (row->takesClicks()) removeProduct (row->product); };
        row->setVisible (true);
        grid->addAndMakeVisible (row);
    }

    viewport.setViewedComponent (grid.get(), false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff2c2f35));
    addAndMakeVisible (viewport);

    const std::pair<Btn*, const char*> tabs[] = { { &tabAll, "All plug-ins" },
                                                  { &tabInstalled, "Installed" },
                                                  { &tabUpdates, "Updates" } };
    for (int i = 0; i < 3; ++i)
    {
        tabs[i].first->setButtonText (tabs[i].second);
        tabs[i].first->iconIndex = i;
        tabs[i].first->onClick = [this, i] { showTab (i); };
        addAndMakeVisible (tabs[i].first);
    }

    shopButton.setButtonText ("Shop plug-ins");
    shopButton.iconIndex = 3;
    shopButton.onClick = [this] { openShop(); };
    addAndMakeVisible (shopButton);

    installAllButton.setButtonText ("Install all");
    installAllButton.onClick = [this] { installAll(); };
    addAndMakeVisible (installAllButton);

    refreshButton.setButtonText ("Refresh");
    refreshButton.onClick = [this] { loadCatalog(); checkSelfUpdate(); };
    addAndMakeVisible (refreshButton);

    updateCard.update = &selfUpdate;
    updateCard.onClick = [this] { startSelfUpdate(); };
    addChildComponent (updateCard);

    setSize (1120, 720);
    loadCatalog();
    checkSelfUpdate();
    refresh();
    startTimer (30);
}

MainComponent::~MainComponent()
{
    stopTimer();

    // Ask the job to stop and wait for it to end, however long a placement
    // already under way or an open password dialog takes: a thread killed in
    // the middle would leave half-placed bundles and take the process down.
    installer.signalThreadShouldExit();
    installer.waitForThreadToExit (-1);
}

void MainComponent::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto clamp = [] (int v) { return juce::jmax (0, v); };

    tabAll.setBounds (12, 130, 208, 38);
    tabInstalled.setBounds (12, 172, 208, 38);
    tabUpdates.setBounds (12, 214, 208, 38);
    updateCard.setBounds (12, H - 210, 208, 64);
    shopButton.setBounds (12, H - 136, 208, 38);

    const auto w = clamp (W - 304);
    const auto a = juce::jmin (w, 132);
    installAllButton.setBounds (268 + w - a, 34, a, 40);
    const auto r = w - a - juce::jmin (w - a, 10);
    const auto b = juce::jmin (r, 100);
    refreshButton.setBounds (268 + r - b, 34, b, 40);

    const auto hH = juce::jmin (H, 104);
    viewport.setBounds (268, hH, clamp (W - 294), clamp (H - hH - 44));

    layOutGrid();
}

void MainComponent::layOutGrid()
{
    const auto vw = viewport.getWidth(), vh = viewport.getHeight();
    const auto cw = (vw - 50) / 3;
    const auto ah = juce::roundToInt ((float) cw * 0.54f);
    int k = 0;

    for (auto* row : rows)
    {
        if (! row->isVisible())
            continue;

        row->setBounds ((k % 3) * (cw + 20), (k / 3) * (ah + 144), juce::jmax (0, cw), juce::jmax (0, ah + 124));
        ++k;
    }

    grid->setBounds (grid->getX(), grid->getY(), juce::jmax (0, vw - 10), juce::jmax (vh, ((k + 2) / 3) * (ah + 144)));
}

void MainComponent::timerCallback()
{
    for (auto* row : rows)
        if (row->easeHover())
            row->repaint();

    if (++tickCount % 50 != 0)
        return;

    // Every six hours, unless the application is updating itself.
    if (++refreshTicks % 14400 == 0 && selfUpdate.progress < 0.0)
        checkSelfUpdate();

    if (installer.isThreadRunning())
        return;

    // A product left queued (a completion that found the last job still
    // ending) starts here at the latest.
    if (installingId.isEmpty() && ! installQueue.isEmpty())
        installNext();
    else
        refresh();
}

void MainComponent::showTab (int tab)
{
    currentTab = tab;
    refresh();
    repaint();
    viewport.setViewPosition (0, 0);
}

void MainComponent::openShop()
{
    juce::URL (webSiteBase()).launchInDefaultBrowser();
}

void MainComponent::clickInstallAll()
{
    installAllButton.triggerClick();
}

void MainComponent::installAll()
{
    if (refusedDuringSelfUpdate())
        return;

    bool anyLatest = false;

    for (auto* row : rows)
    {
        const auto& id = row->product.id;
        const auto latest = latestVersion (id);
        anyLatest = anyLatest || latest.isNotEmpty();

        if (installAllWants (Installed::version (id), latest) && ! installQueue.contains (id) && id != installingId)
            installQueue.add (id);
    }

    if (! installQueue.isEmpty())
    {
        refresh();
        installNext();
        return;
    }

    // Without a single latest version nothing can be judged up to date.
    if (! anyLatest && catalogFailed)
        setStatus (serviceUnreachable, true);
    else if (! anyLatest)
        setStatus ("The catalog is still loading. Try again in a moment.", false);
    else
        setStatus ("Everything you own is already installed and up to date.", false);
}

void MainComponent::setStatus (const juce::String& text, bool isError)
{
    if (text == statusText && isError == statusIsError)
        return;

    statusText = text;
    statusIsError = isError;
    repaint (0, juce::jmax (0, getHeight() - 44), getWidth(), 44);
}

MainComponent::Row* MainComponent::rowFor (const juce::String& id) const
{
    Row* found = nullptr;

    for (auto* row : rows)
        if (row->product.id == id)
            found = row;

    return found;
}

juce::String MainComponent::latestVersion (const juce::String& id) const
{
    const auto entry = remoteCatalog.find (id);
    return entry != remoteCatalog.end() ? entry->second["version"].toString() : juce::String();
}
