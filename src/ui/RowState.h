#pragma once

#include <juce_core/juce_core.h>

/** Where a product stands in the install queue. */
enum class QueuePlace
{
    none,
    queued,
    installing,
    removing
};

/** What one product card shows. A pure function of the installed version,
    the catalog's latest version and the queue, so that every refresh derives
    it anew and nothing is patched in place. */
struct RowState
{
    juce::String statusLine;
    juce::String actionText;     // "Install", "Update", "Reinstall", "Queued", "Installing...", "Removing..."
    bool actionEnabled = false;
    bool showRemove = false;
    bool removeEnabled = false;
    bool installed = false;
    bool hasUpdate = false;
    juce::String note;           // under the status: the last install's plug-in will not load here

    bool operator== (const RowState& other) const;
    bool operator!= (const RowState& other) const { return ! operator== (other); }
};

/** `installed` is what Installed::version says: "" not installed, "?" no
    version recorded, "old" only in the per-user folder, else the version.
    `latest` is the catalog's version, "" when the catalog has none.
    `removalsWait` is true while another install or removal is under way:
    only one step that may ask for the administrator password runs at a
    time, so "Remove" waits (disabled) until it has ended. `note` is what the
    last install of this product said about its plug-in not loading; shown
    while the product is installed. */
RowState rowStateFor (const juce::String& installed, const juce::String& latest, QueuePlace place, bool removalsWait = false,
                      const juce::String& note = {});

/** Whether the list tab (0 all, 1 installed, 2 updates) shows a card in this state. */
bool shownUnderTab (int tab, const RowState& state);

/** Whether "Install all" queues a product: the catalog knows a version that is not the installed one. */
bool installAllWants (const juce::String& installed, const juce::String& latest);

/** The header's summary, such as "6 plug-ins  ·  3 installed  ·  2 updates available". */
juce::String summaryLine (int products, int installed, int updates);
