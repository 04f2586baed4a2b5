#pragma once

#include "catalog/CatalogFetch.h"
#include "catalog/Product.h"
#include "install/BackgroundJob.h"
#include "install/Installer.h"
#include "ui/Btn.h"
#include "ui/RowState.h"
#include "ui/StatusReader.h"
#include "update/SelfUpdate.h"
#include "update/UpdateCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

/** The whole content of the window: sidebar with tabs and "Shop plug-ins",
    header with "Refresh" and "Install all", the grid of product cards and the
    status footer. It owns every piece of window state, the install job and
    the install queue. Message thread only; background work reports back
    through posted calls guarded against this object having gone. */
class MainComponent : public juce::Component,
                      private juce::Timer,
                      private juce::FocusChangeListener
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Tab and Shift-Tab follow the reading order (see focusOrder). */
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    /** Clicks "Install all" as a user would (delivered asynchronously; no effect while it is disabled). */
    void clickInstallAll();

    /** Starts the application's own update when one is offered, as a click on the update card does. */
    void startOfferedUpdate();

    /** Reads the update manifest now, as "Refresh" and the six-hourly check
        do; a newer version shows on the update card. */
    void checkSelfUpdate();

    /** Whether the catalog has answered (or failed) at least once. */
    bool catalogAnswered() const;

    /** Whether the update manifest has been read (or could not be) at least once, and no check runs. */
    bool updateChecked() const;

    /** Whether an install, a removal, a roll back or the application's own update is under way or waiting. */
    bool isBusy() const;

    /** One product card. */
    class Row : public juce::Component
    {
    public:
        explicit Row (const Product& product);

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        /** Shows this state; true when the buttons' layout changed. */
        bool show (const RowState& state);

        const Product product;
        Btn actionButton { 0 };
        Btn removeButton { 2 };
        Btn rollBackButton { 2 };
        juce::String statusLine;
        juce::String note;
        double progress = -1.0;   // negative: no progress bar
        const juce::Image art;
        bool hovered = false;
        float hoverAmount = 0.0f;

        /** Eases the hover highlight one step toward its target; true when it moved. */
        bool easeHover();

        /** False for a double-click's time after the buttons moved: the second
            click of a double-click would otherwise land on whatever button
            took the first one's place ("Install" where "Remove" was). */
        bool takesClicks() const;

    private:
        RowState shown;
        bool shownOnce = false;
        juce::uint32 buttonsMovedAt = 0;

        JUCE_DECLARE_NON_COPYABLE (Row)
    };

    /** The scrolled container of the cards. */
    class Grid : public juce::Component {};

private:
    friend struct MainComponentProbe;

    void timerCallback() override;
    void globalFocusChanged (juce::Component* focused) override;

    /** Every control in reading order: the list tabs, "Refresh", "Install
        all", each card's buttons in grid order (its roll back on the name
        line first), the update card, "Shop plug-ins". */
    std::vector<juce::Component*> focusOrder() const;

    void loadCatalog();
    void showUpdateCard();
    void startSelfUpdate();
    void selfUpdateFinished (bool ok, const juce::String& text);
    bool refusedDuringSelfUpdate();
    void applyCatalog (const juce::var& answer, const juce::String& refusal);
    void refresh();
    void installNext();
    void startJob (const Product& product, Row& row);
    void jobFinished (const Product& product, bool ok, const juce::String& text, const juce::String& note = {});
    void queueInstall (const juce::String& id);
    void removeProduct (const Product& product);
    void removalFinished (const Product& product, bool ok, const juce::String& text);
    void rollBackProduct (const Product& product);
    void rollBackFinished (const Product& product, bool ok, const juce::String& text, const juce::String& note);
    bool stepUnderWay() const;
    void showTab (int tab);
    void installAll();
    void openShop();
    void setStatus (const juce::String& text, bool isError);
    void layOutGrid();
    Row* rowFor (const juce::String& id) const;
    juce::String latestVersion (const juce::String& id) const;

    int currentTab = 0;
    int tickCount = 0;
    int refreshTicks = 0;
    juce::String summaryText;
    const juce::String apiBaseUrl;
    Installer installer;
    juce::OwnedArray<Row> rows;
    RemoteCatalog remoteCatalog;
    juce::Array<juce::String> installQueue;
    juce::String statusText;
    juce::String installingId;
    std::map<juce::String, juce::String> loadNotes;   // product id: its last install's plug-in will not load
    juce::String removingId;
    juce::String rollingBackId;
    bool statusIsError = false;

    bool catalogFetching = false;
    bool selfUpdateChecking = false;
    int updateChecks = 0;
    int catalogAnswers = 0;
    bool catalogFailed = false;
    juce::String catalogRefusal;   // why the last signed catalog was refused, when it was
    juce::String updateRefusalShown; // why the last update check's document was refused, when it was

    Btn installAllButton { 0 };
    Btn refreshButton { 1 };
    Btn tabAll { 4 };
    Btn tabInstalled { 4 };
    Btn tabUpdates { 4 };
    Btn shopButton { 4 };
    SelfUpdate selfUpdate;
    UpdateCard updateCard;
    std::unique_ptr<Grid> grid;
    juce::Viewport viewport;
    StatusReader statusReader;
    BackgroundJob stepJob { "ZAV step" };          // a removal or a roll back
    BackgroundJob catalogJob { "ZAV catalog" };
    juce::Component::SafePointer<juce::Component> lastFocusedControl;

    JUCE_DECLARE_NON_COPYABLE (MainComponent)
};
