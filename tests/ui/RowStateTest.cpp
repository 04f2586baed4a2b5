/*
 * Checks the plain functions that turn an installed version, the catalog's version and a queue
 * place into what a card shows, and those that build on them: the tab filter, the choice made by
 * "Install all" and the summary line. No window, service or disk state is involved; every input is
 * passed in. An installed version can also be empty for not installed, "?" for unknown, or "old"
 * for a copy in the old folder, and an empty catalog version means that none is known.
 */
#include "platform/Locations.h"
#include "ui/RowState.h"

#include <gtest/gtest.h>

namespace
{
const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));
const juce::String arrow (juce::CharPointer_UTF8 ("\xe2\x86\x92"));

// One row of the table: the three inputs after the label, then each field expected in the state.
struct Case
{
    const char* label;
    const char* installed;
    const char* latest;
    QueuePlace place;
    juce::String statusLine;
    const char* action;
    bool enabled, remove, isInstalled, hasUpdate;
};
}

TEST (RowState, FollowsTheInstalledVersionTheCatalogAndTheQueue)
{
    // The action is enabled only with a catalog version and outside the queue; "Remove" needs an
    // installed copy and no place in the queue. Versions are compared for equality, not order, so
    // 1.3.0 against 1.2.0 is an "Update" too. "?" offers "Reinstall" instead, since nothing shows
    // that it is outdated.
    const Case cases[] = {
        { "not installed, no catalog", "", "", QueuePlace::none, "Not installed", "Install", false, false, false, false },
        { "not installed, catalog knows it", "", "1.2.0", QueuePlace::none, "Not installed  " + dot + "  v1.2.0", "Install", true, false, false, false },
        { "no version recorded", "?", "1.2.0", QueuePlace::none, "Installed", "Reinstall", true, true, true, false },
        { "no version recorded, no catalog", "?", "", QueuePlace::none, "Installed", "Reinstall", false, true, true, false },
        { "old folder, catalog knows it", "old", "1.2.0", QueuePlace::none, "In the old folder (" + platform::userPluginRootName() + "). Update to move it.", "Update", true, true, true, true },
        { "old folder, no catalog", "old", "", QueuePlace::none, "In the old folder (" + platform::userPluginRootName() + "). Update to move it.", "Reinstall", false, true, true, false },
        { "up to date", "1.2.0", "1.2.0", QueuePlace::none, "Installed 1.2.0", "Reinstall", true, true, true, false },
        { "older than the catalog", "1.1.0", "1.2.0", QueuePlace::none, "Installed 1.1.0  " + arrow + "  1.2.0 available", "Update", true, true, true, true },
        { "newer than the catalog", "1.3.0", "1.2.0", QueuePlace::none, "Installed 1.3.0  " + arrow + "  1.2.0 available", "Update", true, true, true, true },
        { "installed, no catalog", "1.1.0", "", QueuePlace::none, "Installed 1.1.0", "Reinstall", false, true, true, false },
        { "queued", "1.1.0", "1.2.0", QueuePlace::queued, "Installed 1.1.0  " + arrow + "  1.2.0 available", "Queued", false, false, true, true },
        { "installing", "", "1.2.0", QueuePlace::installing, "Not installed  " + dot + "  v1.2.0", "Installing...", false, false, false, false },
    };

    for (const auto& c : cases)
    {
        // Names the failing row, as all of them share the checks below.
        SCOPED_TRACE (c.label);
        const auto state = rowStateFor (c.installed, c.latest, c.place);
        EXPECT_EQ (state.statusLine, c.statusLine);
        EXPECT_EQ (state.actionText, juce::String (c.action));
        EXPECT_EQ (state.actionEnabled, c.enabled);
        EXPECT_EQ (state.showRemove, c.remove);
        EXPECT_EQ (state.installed, c.isInstalled);
        EXPECT_EQ (state.hasUpdate, c.hasUpdate);
    }
}

TEST (RowState, NoteThatThePluginWillNotLoadShowsWhileInstalled)
{
    const juce::String note = "Velvet Drift 1.2.0 installed, but it will not load on this computer: undefined symbol: x.";

    EXPECT_EQ (rowStateFor ("1.2.0", "1.2.0", QueuePlace::none, false, note).note, note);
    EXPECT_EQ (rowStateFor ("?", "1.2.0", QueuePlace::none, false, note).note, note);
    // The note describes an installed copy, so it is dropped without one, even if the caller still
    // passes it.
    EXPECT_EQ (rowStateFor ("", "1.2.0", QueuePlace::none, false, note).note, "") << "removed since";
    // The note has to take part in the comparison of states, or a card could keep its old text.
    EXPECT_NE (rowStateFor ("1.2.0", "1.2.0", QueuePlace::none, false, note), rowStateFor ("1.2.0", "1.2.0", QueuePlace::none))
        << "a card whose note changes is shown again";
}

TEST (RowState, TabsShowAllInstalledOrOutdatedCards)
{
    const auto absent = rowStateFor ("", "1.2.0", QueuePlace::none);
    const auto unknown = rowStateFor ("?", "1.2.0", QueuePlace::none);
    // Queued on purpose: a card waiting for its update must stay under the updates tab.
    const auto outdated = rowStateFor ("1.1.0", "1.2.0", QueuePlace::queued);

    EXPECT_TRUE (shownUnderTab (0, absent));
    EXPECT_FALSE (shownUnderTab (1, absent));
    EXPECT_FALSE (shownUnderTab (2, absent));
    EXPECT_TRUE (shownUnderTab (1, unknown));
    EXPECT_FALSE (shownUnderTab (2, unknown));
    EXPECT_TRUE (shownUnderTab (1, outdated));
    EXPECT_TRUE (shownUnderTab (2, outdated));
}

TEST (RowState, InstallAllTakesEveryProductNotAtTheCatalogsVersion)
{
    EXPECT_TRUE (installAllWants ("", "1.2.0"));
    // Wider than the updates tab: an unknown version is installed again, though its card does not
    // count as outdated.
    EXPECT_TRUE (installAllWants ("?", "1.2.0"));
    EXPECT_TRUE (installAllWants ("old", "1.2.0"));
    EXPECT_TRUE (installAllWants ("1.1.0", "1.2.0"));
    EXPECT_FALSE (installAllWants ("1.2.0", "1.2.0"));
    // Without a catalog version there is nothing to install, whatever is on the disk.
    EXPECT_FALSE (installAllWants ("", ""));
    EXPECT_FALSE (installAllWants ("old", ""));
}

TEST (RowState, SummaryCountsWithSingularAndPlural)
{
    EXPECT_EQ (summaryLine (6, 3, 2), "6 plug-ins  " + dot + "  3 installed  " + dot + "  2 updates available");
    EXPECT_EQ (summaryLine (6, 3, 1), "6 plug-ins  " + dot + "  3 installed  " + dot + "  1 update available");
    // Zero installed stays a number, while zero updates becomes a phrase of its own.
    EXPECT_EQ (summaryLine (6, 0, 0), "6 plug-ins  " + dot + "  0 installed  " + dot + "  everything up to date");
}
