/*
 * Reaches into a MainComponent for the tests by forwarding to the panel it was built with, and
 * keeps no state of its own. What it returns by value, such as the status text or the queue, is a
 * snapshot; what it returns by reference is the live part of the panel. The pump functions below
 * let the panel's callbacks run between two looks.
 */
#pragma once

#include "ui/MainComponent.h"

/** The main panel's inner state, for the window's tests. */
struct MainComponentProbe
{
    explicit MainComponentProbe (MainComponent& p) : panel (p) {}

    /* Held by reference, so the panel must outlive the probe. */
    MainComponent& panel;

    juce::String status() const           { return panel.statusText; }
    bool statusIsError() const            { return panel.statusIsError; }
    juce::String summary() const          { return panel.summaryText; }
    juce::String installingId() const     { return panel.installingId; }
    juce::String removingId() const       { return panel.removingId; }
    std::vector<juce::Component*> focusOrder() const { return panel.focusOrder(); }
    StatusReader& statusReader()          { return panel.statusReader; }
    void startOfferedUpdate()             { panel.startSelfUpdate(); }
    /* A copy: changing it leaves the panel's own queue alone, which queueWithoutStarting() is for. */
    juce::Array<juce::String> queue() const { return panel.installQueue; }
    RemoteCatalog& catalog()              { return panel.remoteCatalog; }
    Installer& installer()                { return panel.installer; }
    juce::OwnedArray<MainComponent::Row>& rows() { return panel.rows; }
    /* The id must have a row, as the pointer from rowFor() is dereferenced unchecked. */
    MainComponent::Row& row (const juce::String& id) { return *panel.rowFor (id); }
    juce::Viewport& viewport()            { return panel.viewport; }
    MainComponent::Grid& grid()           { return *panel.grid; }
    Btn& installAllButton()               { return panel.installAllButton; }
    Btn& refreshButton()                  { return panel.refreshButton; }
    Btn& shopButton()                     { return panel.shopButton; }
    /* 0 is the tab of all products, 1 the installed ones, and any other number the updates. */
    Btn& tab (int i)                      { return i == 0 ? panel.tabAll : i == 1 ? panel.tabInstalled : panel.tabUpdates; }
    UpdateCard& updateCard()              { return panel.updateCard; }
    SelfUpdate& selfUpdate()              { return panel.selfUpdate; }
    /* A count rather than a flag, so a test can note it and wait for it to rise after a refresh. */
    int catalogAnswers() const            { return panel.catalogAnswers; }
    int updateChecks() const              { return panel.updateChecks; }

    /** Stops the 30 ms timer, so that only the panel's own callbacks move the queue. */
    void stopTimer()                      { panel.stopTimer(); }
    void setStatus (const juce::String& text, bool isError) { panel.setStatus (text, isError); }
    void refresh()                        { panel.refresh(); }
    /* Hands an answer straight to the panel, so a test can try one that no service sent. */
    void applyCatalog (const juce::var& answer, const juce::String& refusal = {}) { panel.applyCatalog (answer, refusal); }
    /* Reports the end of a job without the installer having to run one. */
    void finishJob (const Product& product, bool ok, const juce::String& text) { panel.jobFinished (product, ok, text); }
    /* Only appends the id, even if it is queued already, and starts nothing itself. */
    void queueWithoutStarting (const juce::String& id) { panel.installQueue.add (id); }
};

namespace test
{
    /** Runs the message loop until `done` is true or `timeoutMs` has passed; returns `done()`. */
    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 30000);

    /** Runs the message loop for this long. */
    void pump (int ms);
}
