/*
 * Turns version strings and a product's place in the queue into what its card, the tabs and the
 * header show. rowStateFor() builds the state; shownUnderTab() then filters on its installed and
 * hasUpdate flags, and summaryLine() words the totals counted from them. Nothing here keeps state
 * between calls.
 */
#include "ui/RowState.h"

#include "platform/Locations.h"

bool RowState::operator== (const RowState& other) const
{
    return statusLine == other.statusLine && actionText == other.actionText
        && actionEnabled == other.actionEnabled && showRemove == other.showRemove
        && removeEnabled == other.removeEnabled
        && installed == other.installed && hasUpdate == other.hasUpdate && note == other.note;
}

RowState rowStateFor (const juce::String& v, const juce::String& latest, QueuePlace place, bool removalsWait, const juce::String& note)
{
    RowState state;
    state.installed = v.isNotEmpty();

    if (state.installed)
        state.note = note;
    // Versions are compared only for being different, not for which is newer. "old" therefore
    // counts as an update, while "?" does not, as there is no version to compare.
    state.hasUpdate = state.installed && latest.isNotEmpty() && v != latest && v != "?";

    if (v.isEmpty())
        state.statusLine = latest.isEmpty() ? juce::String ("Not installed")
                                            : "Not installed  " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + "  v" + latest;
    else if (v == "?")
        state.statusLine = "Installed";
    else if (v == "old")
        state.statusLine = "In the old folder (" + platform::userPluginRootName() + "). Update to move it.";
    else
    {
        state.statusLine = "Installed " + v;

        if (latest.isNotEmpty() && latest != v)
            state.statusLine << juce::String (juce::CharPointer_UTF8 ("  \xe2\x86\x92  ")) << latest << " available";
    }

    // A queued, installing or removing card only says so; nothing on it can be pressed.
    if (place != QueuePlace::none)
    {
        state.actionText = place == QueuePlace::installing ? "Installing..."
                         : place == QueuePlace::removing   ? "Removing..."
                                                           : "Queued";
        // The button flags keep their default of false, but installed and hasUpdate are already
        // set, so a busy card stays under its tabs and in the counts.
        return state;
    }

    if (v.isEmpty())
        state.actionText = "Install";
    else if (latest.isEmpty() || v == latest || v == "?")
        state.actionText = "Reinstall";
    else
        state.actionText = "Update";

    // Without a catalog version there is nothing to install, so "Install" or "Reinstall" is shown
    // but disabled.
    state.actionEnabled = latest.isNotEmpty();
    state.showRemove = state.installed;
    state.removeEnabled = state.installed && ! removalsWait;
    return state;
}

bool shownUnderTab (int tab, const RowState& state)
{
    switch (tab)
    {
        case 1:  return state.installed;
        case 2:  return state.hasUpdate;
        // Tab 0 and any unknown number show every card.
        default: return true;
    }
}

bool installAllWants (const juce::String& installed, const juce::String& latest)
{
    // Broader than hasUpdate: "" and "?" also differ from a known version, so products not
    // installed or without a recorded version are included.
    return latest.isNotEmpty() && installed != latest;
}

juce::String summaryLine (int products, int installed, int updates)
{
    const juce::String dot (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
    juce::String line;
    line << products << " plug-ins" << dot << installed << " installed" << dot;

    if (updates == 0)
        line << "everything up to date";
    else
        line << updates << (updates == 1 ? " update available" : " updates available");

    return line;
}
