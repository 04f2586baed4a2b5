/*
 * Builds the window's panel, lays it out and keeps it current while it is open. The constructor
 * makes one card per product, ties the buttons to methods, then starts the catalog fetch, the
 * update check and the timer. Installs go through installQueue, from which installNext takes one
 * id at a time, with installingId naming the one under way. The timer eases the hover highlights,
 * refreshes the cards and picks up a queue that has stalled. Shared state is touched on the
 * message thread alone, and the destructor waits for the background steps before any member goes.
 */
#include "ui/MainComponent.h"

#include "catalog/ApiBase.h"
#include "install/Installed.h"
#include "platform/Browser.h"
#include "ui/ReadingOrder.h"

MainComponent::MainComponent() : apiBaseUrl (apiBase())
{
    grid = std::make_unique<Grid>();

    for (auto& product : products())
    {
        // `rows` owns the card and the grid only displays it. The lambdas may hold the bare
        // pointer because they live in the card's own buttons.
        auto* row = rows.add (new Row (product));
        row->actionButton.onClick = [this, row] { if (row->takesClicks()) queueInstall (row->product.id); };
        row->removeButton.onClick = [this, row] { if (row->takesClicks()) removeProduct (row->product); };
        row->rollBackButton.onClick = [this, row] { if (row->takesClicks()) rollBackProduct (row->product); };
        row->setVisible (true);
        grid->addAndMakeVisible (row);
    }

    // False leaves ownership with the unique_ptr; otherwise the viewport would delete the grid as
    // well.
    viewport.setViewedComponent (grid.get(), false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff2c2f35));
    addAndMakeVisible (viewport);

    const std::pair<Btn*, const char*> tabs[] = { { &tabAll, "All plug-ins" },
                                                  { &tabInstalled, "Installed" },
                                                  { &tabUpdates, "Updates" } };
    // The index is both the icon and the number passed to showTab, so the array's order fixes
    // both. Within the radio group, turning one tab on turns the others off.
    for (int i = 0; i < 3; ++i)
    {
        tabs[i].first->setButtonText (tabs[i].second);
        tabs[i].first->iconIndex = i;
        tabs[i].first->setToggleable (true);
        tabs[i].first->setRadioGroupId (1);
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

    // The card reads the update through this pointer, which stays valid because selfUpdate is
    // declared before updateCard and so destroyed after it.
    updateCard.update = &selfUpdate;
    updateCard.onClick = [this] { startSelfUpdate(); };
    addChildComponent (updateCard);
    addAndMakeVisible (statusReader);

    // A screen reader walks the panel in the same reading order as Tab.
    int order = 0;
    // Numbers start at 1, since 0 means no explicit order. A control added here belongs in
    // focusOrder too, or the two orders part.
    for (auto* c : std::initializer_list<juce::Component*> { &tabAll, &tabInstalled, &tabUpdates, &refreshButton, &installAllButton,
                                                             &viewport, &updateCard, &shopButton, &statusReader })
        c->setExplicitFocusOrder (++order);

    // The panel holds the focus while no control does, so that Tab always has
    // somewhere to start from.
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setTitle ("REZ EVIRA Zuviver");
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // Setting the size calls resized at once, and that reaches into the grid and the viewport, so
    // it has to come after both are set up.
    setSize (1120, 720);
    loadCatalog();
    checkSelfUpdate();
    refresh();
    startTimer (30);
}

MainComponent::~MainComponent()
{
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    // Fetches and the update's download have nothing worth waiting for: they
    // stop at once, while the steps below run to their end.
    catalogJob.askToStop();
    selfUpdate.stop();

    // A removal or roll back under way, too, runs to its end: its record must be written.
    stepJob.waitUntilDone();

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

    // The header runs from 268 to 36 short of the right edge, filled from the right. At a width of
    // 1120, w is 816: "Install all" takes 952 to 1084 and "Refresh" 842 to 942. When space runs
    // out "Refresh" shrinks first: at 400, w is 96, "Install all" gets all of it and "Refresh"
    // nothing.
    const auto w = clamp (W - 304);
    const auto a = juce::jmin (w, 132);
    installAllButton.setBounds (268 + w - a, 34, a, 40);
    const auto r = w - a - juce::jmin (w - a, 10);
    const auto b = juce::jmin (r, 100);
    refreshButton.setBounds (268 + r - b, 34, b, 40);

    const auto hH = juce::jmin (H, 104);
    viewport.setBounds (268, hH, clamp (W - 294), clamp (H - hH - 44));
    statusReader.setBounds (232, juce::jmax (0, H - 44), clamp (W - 232), juce::jmin (H, 44));

    // Must come last, as the cards are sized from the viewport's new bounds.
    layOutGrid();
}

void MainComponent::layOutGrid()
{
    const auto vw = viewport.getWidth(), vh = viewport.getHeight();
    // The 50 is two gaps of 20 and 10 kept free for the scroll bar. A viewport 826 wide gives
    // cards 258 wide with art 139 high, so a card is 263 high and rows repeat every 283.
    const auto cw = (vw - 50) / 3;
    const auto ah = juce::roundToInt ((float) cw * 0.54f);
    int k = 0;

    for (auto* row : rows)
    {
        // Hidden cards don't advance k, so the ones that remain close up without holes.
        if (! row->isVisible())
            continue;

        row->setBounds ((k % 3) * (cw + 20), (k / 3) * (ah + 144), juce::jmax (0, cw), juce::jmax (0, ah + 124));
        ++k;
    }

    // The position is kept because the viewport scrolls by moving the grid. Rows are rounded up: 7
    // cards give (7 + 2) / 3 = 3.
    grid->setBounds (grid->getX(), grid->getY(), juce::jmax (0, vw - 10), juce::jmax (vh, ((k + 2) / 3) * (ah + 144)));
}

void MainComponent::timerCallback()
{
    for (auto* row : rows)
        if (row->easeHover())
            row->repaint();

    // 50 ticks of 30 ms: what follows runs about every 1.5 seconds, and 14400 such rounds make the
    // six hours.
    if (++tickCount % 50 != 0)
        return;

    // Every six hours, unless the application is updating itself.
    if (++refreshTicks % 14400 == 0 && selfUpdate.progress < 0.0)
        checkSelfUpdate();

    // With the thread still running, installNext could block the message thread for seconds
    // waiting for it; a later round tries again.
    if (installer.isThreadRunning())
        return;

    // A product left queued (a completion that found the last job still
    // ending) starts here at the latest.
    if (installingId.isEmpty() && ! installQueue.isEmpty())
        installNext();
    else
        refresh();
}

std::vector<juce::Component*> MainComponent::focusOrder() const
{
    std::vector<juce::Component*> order { const_cast<Btn*> (&tabAll), const_cast<Btn*> (&tabInstalled), const_cast<Btn*> (&tabUpdates),
                                          const_cast<Btn*> (&refreshButton), const_cast<Btn*> (&installAllButton) };

    // The grid shows the visible cards in the order of `rows`.
    for (auto* row : rows)
    {
        order.push_back (&row->rollBackButton);
        order.push_back (&row->actionButton);
        order.push_back (&row->removeButton);
    }

    order.push_back (const_cast<UpdateCard*> (&updateCard));
    order.push_back (const_cast<Btn*> (&shopButton));
    return order;
}

// The last focused control is passed along so that Tab can go on from it; the safe pointer gives
// null once that control is deleted.
std::unique_ptr<juce::ComponentTraverser> MainComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<ReadingOrder> (*this, focusOrder(), lastFocusedControl.getComponent());
}

void MainComponent::globalFocusChanged (juce::Component* focused)
{
    // Losing the focus, or the panel itself taking it, leaves lastFocusedControl as it was.
    if (focused == nullptr || focused == this || ! isParentOf (focused))
        return;

    lastFocusedControl = focused;

    // A card that takes the focus scrolls into sight.
    if (grid->isParentOf (focused))
    {
        // The focused control is a button, so its parent is the card, and the whole card is
        // brought into view. With a view 572 high at the top, a card from 566 to 829 scrolls it to
        // 829 - 572 = 257.
        const auto area = grid->getLocalArea (focused->getParentComponent(), focused->getParentComponent()->getLocalBounds());
        const auto view = viewport.getViewArea();

        if (area.getY() < view.getY())
            viewport.setViewPosition (0, area.getY());
        else if (area.getBottom() > view.getBottom())
            viewport.setViewPosition (0, area.getBottom() - view.getHeight());
    }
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
    const auto address = webSiteBase();

    if (! platform::openInBrowser (address))
        setStatus ("Couldn't open a web browser. The shop is at " + address + ".", true);
}

bool MainComponent::catalogAnswered() const
{
    return catalogAnswers > 0;
}

bool MainComponent::isBusy() const
{
    // The thread is asked as well as installingId, because a job reports its end, which clears the
    // id, before its thread has finished cleaning up.
    return installingId.isNotEmpty() || ! installQueue.isEmpty() || installer.isThreadRunning()
        || stepUnderWay() || selfUpdate.progress >= 0.0;
}

void MainComponent::clickInstallAll()
{
    installAllButton.triggerClick();
}

void MainComponent::installAll()
{
    if (refusedDuringSelfUpdate())
        return;

    // Looks at every product, wanted or not, to tell "up to date" from "no versions known". Since
    // applyCatalog counts failures as answers too, a count of zero below means the first fetch is
    // still out.
    bool anyLatest = false;

    for (auto* row : rows)
    {
        const auto& id = row->product.id;
        const auto latest = latestVersion (id);
        anyLatest = anyLatest || latest.isNotEmpty();

        // An id already queued or being installed is left out, so pressing the button twice
        // installs nothing twice.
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
        setStatus (catalogRefusal.isNotEmpty() ? catalogRefusal : juce::String (serviceUnreachable), true);
    else if (! anyLatest && catalogAnswers == 0)
        setStatus ("The catalog is still loading. Try again in a moment.", false);
    else if (! anyLatest)
        setStatus ("REZ EVIRA offers no plug-ins to install right now.", false);
    else
        setStatus ("Everything you own is already installed and up to date.", false);
}

void MainComponent::setStatus (const juce::String& text, bool isError)
{
    // Repeating the same status neither repaints nor reaches the screen reader again; the same
    // words with a changed error flag do.
    if (text == statusText && isError == statusIsError)
        return;

    statusText = text;
    statusIsError = isError;
    statusReader.say (text, isError);
    repaint (0, juce::jmax (0, getHeight() - 44), getWidth(), 44);
}

// Null when no card has the id, which callers must check.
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
    // A product the catalog doesn't list, or lists without a version, gives an empty string, which
    // installAll takes as no version known.
    return entry != remoteCatalog.end() ? entry->second["version"].toString() : juce::String();
}
