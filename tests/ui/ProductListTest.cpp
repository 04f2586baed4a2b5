/*
 * Drives the whole panel against a local service and a test installation, and checks that cards,
 * tabs, summary, queue and status line agree with the disk and the catalog. A test first sets up
 * the service and the installed versions, then opens the panel, clicks, and pumps the message loop
 * until the background work has reported back. Direct onClick() calls run the handler at once, so
 * the state right after a click can be checked; triggerClick() only posts the click and needs a
 * pump. Later tests cover failing services, threads that cannot start, closing during a fetch, and
 * rolling back.
 */
#include "catalog/CatalogFetch.h"
#include "support/FaultServer.h"
#include "support/PanelFixture.h"
#include "support/ThreadLimit.h"
#include "support/ZipMaker.h"

#include <algorithm>

namespace
{
using ProductList = test::PanelFixture;

// Built from UTF-8 bytes explicitly, because juce::String takes a plain char pointer as ASCII.
const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));

// Keeps the order of the rows, so comparing the result checks the order of the cards as well as
// the filter.
juce::StringArray visibleIds (MainComponentProbe& p)
{
    juce::StringArray ids;

    for (auto* row : p.rows())
        if (row->isVisible())
            ids.add (row->product.id);

    return ids;
}

juce::var answerWith (const juce::String& id, const juce::String& version)
{
    // The values are pasted in unescaped, so they must not contain quotes or backslashes.
    return juce::JSON::parse (R"({"products": [{"id": ")" + id + R"(", "version": ")" + version + R"("}]})");
}
}

TEST_F (ProductList, CardsCountsAndTabsFollowDiskCatalogAndQueue)
{
    serve ({ { "velvet-drift", "1.2.0" }, { "quartzgate", "1.2.0" }, { "ember-plate", "1.2.0" },
             { "north-bus", "1.2.0" }, { "moth-wing-sat", "1.2.0" } });
    installed ("velvet-drift", "1.2.0");
    installed ("quartzgate", "1.1.0");
    installed ("ember-plate", "?");
    installed ("north-bus", "1.1.0");
    installed ("tidal-eq", "1.0.0");   // the catalog does not list it

    auto& p = open();

    // The enabled and remove flags vary separately: without a catalog version there is nothing to
    // reinstall, yet "tidal-eq" can still be removed.
    struct Card { const char* id; const char* action; bool enabled; bool remove; };
    const Card cards[] = {
        { "velvet-drift", "Reinstall", true, true },
        { "quartzgate", "Update", true, true },
        { "ember-plate", "Reinstall", true, true },
        { "north-bus", "Update", true, true },
        { "tidal-eq", "Reinstall", false, true },
        { "moth-wing-sat", "Install", true, false },
    };

    for (const auto& c : cards)
    {
        SCOPED_TRACE (c.id);
        auto& row = p.row (c.id);
        EXPECT_EQ (row.actionButton.getButtonText(), juce::String (c.action));
        EXPECT_EQ (row.actionButton.isEnabled(), c.enabled);
        EXPECT_EQ (row.removeButton.isVisible(), c.remove);
    }

    EXPECT_EQ (p.row ("tidal-eq").statusLine, "Installed 1.0.0");
    // The two updates are "quartzgate" and "north-bus". "ember-plate" has no recorded version to
    // compare, and "moth-wing-sat" is not installed, so neither counts.
    EXPECT_EQ (p.summary(), "6 plug-ins  " + dot + "  5 installed  " + dot + "  2 updates available");
    EXPECT_EQ (p.tab (0).countText, "6");
    EXPECT_EQ (p.tab (1).countText, "5");
    EXPECT_EQ (p.tab (2).countText, "2");
    EXPECT_TRUE (p.tab (2).accent);

    // Tabs filter, and the visible cards fill the grid from the top left.
    p.viewport().setViewPosition (0, 200);
    p.tab (2).triggerClick();
    // The posted click is handled only when the message loop runs.
    test::pump (50);
    EXPECT_EQ (visibleIds (p), juce::StringArray ({ "quartzgate", "north-bus" }));
    EXPECT_EQ (p.row ("north-bus").getPosition(), juce::Point<int> (278, 0));
    // The scroll offset of 200 set before the click must be gone, or the shorter list could open
    // scrolled past its first cards.
    EXPECT_EQ (p.viewport().getViewPosition(), juce::Point<int>());
    EXPECT_TRUE (p.tab (2).getToggleState());
    EXPECT_FALSE (p.tab (0).getToggleState());

    p.tab (1).triggerClick();
    test::pump (50);
    EXPECT_EQ (visibleIds (p), juce::StringArray ({ "velvet-drift", "quartzgate", "ember-plate", "north-bus", "tidal-eq" }));
    // Five cards in three columns make two lines of 283 (card 263 plus gap 20), 566 in all; a
    // higher viewport wins, so the grid fills the list.
    EXPECT_EQ (p.grid().getHeight(), juce::jmax (p.viewport().getHeight(), 2 * (139 + 144)));

    // A removal from the card reads the disk again.
    p.row ("velvet-drift").removeButton.triggerClick();
    // The removal ends on another thread, so its message arrives only while the loop is pumped.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.status() == "Velvet Drift removed."; }));
    EXPECT_FALSE (p.statusIsError());
    // The "installed" tab is still selected, so the removed card leaves the view instead of
    // turning into an "Install" card.
    EXPECT_FALSE (visibleIds (p).contains ("velvet-drift"));
    EXPECT_EQ (p.tab (1).countText, "4");
}

TEST_F (ProductList, TheSecondClickOfADoubleClickIsNotTakenByTheButtonThatMovedUnderIt)
{
    serve ({ { "velvet-drift", "1.2.0" } });
    installed ("velvet-drift", "1.2.0");
    auto& p = open();
    // Stopped so that no timer tick can change anything between the steps below.
    p.stopTimer();
    auto& row = p.row ("velvet-drift");

    // "Remove" goes, and the action button widens into its place.
    row.removeButton.onClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.removingId().isEmpty(); }));
    ASSERT_EQ (Installed::version ("velvet-drift"), "");
    // Comes right after the card's buttons changed, within the double-click time, so the handler
    // has to ignore it: nothing starts and nothing is queued.
    row.actionButton.onClick();
    EXPECT_TRUE (p.installingId().isEmpty());
    EXPECT_TRUE (p.queue().isEmpty());

    // A click after a double-click's time is a click of its own.
    test::pump (juce::MouseEvent::getDoubleClickTimeout() + 50);
    row.actionButton.onClick();
    EXPECT_EQ (p.installingId(), "velvet-drift");
    // Waits for the install to end, so that it does not run on into the fixture's teardown.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty(); }));
}

TEST_F (ProductList, EmptyTabLeavesTheGridAsHighAsTheList)
{
    serve ({ { "velvet-drift", "1.2.0" } });
    installed ("velvet-drift", "1.2.0");
    auto& p = open();

    p.tab (2).triggerClick();
    test::pump (50);

    EXPECT_TRUE (visibleIds (p).isEmpty());
    // The grid never gets lower than the viewport, even with no card to hold.
    EXPECT_EQ (p.grid().getHeight(), p.viewport().getHeight());
    // The counts cover all products whatever tab is selected: six here, though no card is visible.
    EXPECT_EQ (p.summary(), "6 plug-ins  " + dot + "  1 installed  " + dot + "  everything up to date");
    EXPECT_FALSE (p.tab (2).accent);
}

TEST_F (ProductList, InstallAllQueuesWhatIsBehindTheCatalogAndInstallsItInOrder)
{
    serve ({ { "velvet-drift", "1.2.0" }, { "quartzgate", "1.2.0" }, { "north-bus", "1.2.0" }, { "moth-wing-sat", "1.2.0" } });
    installed ("velvet-drift", "1.2.0");   // up to date
    installed ("quartzgate", "1.1.0");     // outdated
    installed ("north-bus", "?");          // no version recorded
    installed ("tidal-eq", "1.0.0");       // not in the catalog
    auto& p = open();
    p.stopTimer();

    // Clicked directly, so that no completion can come in between.
    p.installAllButton().onClick();

    // The first product wanted starts within the click and leaves the queue; the others wait in
    // card order. "north-bus" is taken despite its unknown version, while "velvet-drift" is
    // current and "tidal-eq" has nothing to install from.
    EXPECT_EQ (p.installingId(), "quartzgate");
    EXPECT_EQ (p.queue(), juce::Array<juce::String> ({ "north-bus", "moth-wing-sat" }));
    EXPECT_EQ (p.row ("north-bus").actionButton.getButtonText(), "Queued");
    EXPECT_FALSE (p.row ("north-bus").actionButton.isEnabled());
    EXPECT_FALSE (p.row ("north-bus").removeButton.isVisible());
    EXPECT_EQ (p.row ("quartzgate").actionButton.getButtonText(), "Installing...");

    // Pressed again while the queue runs: nothing is queued twice, the running one not again.
    p.installAllButton().onClick();
    EXPECT_EQ (p.queue(), juce::Array<juce::String> ({ "north-bus", "moth-wing-sat" }));

    // Both conditions are needed, since the queue is already empty while the last install runs.
    // Three installs in a row get a minute.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty() && p.queue().isEmpty(); }, 60000));

    for (auto id : { "quartzgate", "north-bus", "moth-wing-sat", "velvet-drift" })
        EXPECT_EQ (Installed::version (id), "1.2.0") << id;

    EXPECT_EQ (Installed::version ("tidal-eq"), "1.0.0");
    // Each install overwrites the status, so what remains is the message of the last in the queue,
    // "moth-wing-sat".
    EXPECT_EQ (p.status(), "Mothwing 1.2.0 installed. Rescan plug-ins in your DAW.");
    EXPECT_FALSE (p.statusIsError());

    p.installAllButton().triggerClick();
    test::pump (20);
    EXPECT_EQ (p.status(), "Everything you own is already installed and up to date.");
    EXPECT_FALSE (p.statusIsError());
}

TEST_F (ProductList, WithoutACatalogInstallAllReportsTheConnectionProblem)
{
    // No service is set up, so the first fetch has failed by the time open() returns.
    auto& p = open();

    EXPECT_EQ (p.status(), juce::String (serviceUnreachable));
    EXPECT_TRUE (p.statusIsError());

    // Cleared so that the message checked below can only come from the click.
    p.setStatus ({}, false);
    p.installAllButton().triggerClick();
    test::pump (20);

    EXPECT_EQ (p.status(), juce::String (serviceUnreachable));
    EXPECT_TRUE (p.statusIsError());
    EXPECT_TRUE (p.queue().isEmpty());
}

TEST_F (ProductList, ASuccessfulFetchClearsOnlyItsOwnErrorAndAFailedOneKeepsTheEntries)
{
    auto& p = open();
    ASSERT_TRUE (p.statusIsError());

    // Hands the answer straight to the panel, without network or thread, so the result can be
    // checked on the next line.
    p.applyCatalog (answerWith ("velvet-drift", "2.0.0"));
    EXPECT_EQ (p.status(), "");
    EXPECT_FALSE (p.statusIsError());
    EXPECT_TRUE (p.row ("velvet-drift").statusLine.endsWith ("v2.0.0"));

    // An error that is not the catalog's stays.
    p.setStatus ("Couldn't unpack the installer.", true);
    p.applyCatalog (answerWith ("quartzgate", "1.0.0"));
    EXPECT_EQ (p.status(), "Couldn't unpack the installer.");
    EXPECT_TRUE (p.statusIsError());

    // An empty var stands for a failed fetch. Its message replaces the unpacking error.
    p.applyCatalog (juce::var());
    EXPECT_EQ (p.status(), juce::String (serviceUnreachable));
    // 2.0.0 has outlasted two answers: the one that listed only "quartzgate" and the failed one.
    EXPECT_TRUE (p.row ("velvet-drift").statusLine.endsWith ("v2.0.0"));
}

TEST_F (ProductList, RefreshWhileAFetchIsUnderWayStartsNoSecondOne)
{
    // A service that takes the request and never answers.
    test::FaultServer silent ("", true);
    // Has to be set before the panel is built, because the panel starts fetching on its own.
    user.env.set ("ZAV_API", silent.base());
    // Not built with open(), which returns with the outcome of the first fetch; here there never
    // is one.
    panel = std::make_unique<MainComponent>();
    probe = std::make_unique<MainComponentProbe> (*panel);

    for (int i = 0; i < 5; ++i)
        probe->refreshButton().onClick();

    const auto requests = [&] (const char* start)
    {
        // Held in a local so that begin and end belong to the same list. rfind with position 0
        // looks only at the start of the line, which makes it a prefix test.
        const auto lines = silent.requestLines();
        return std::count_if (lines.begin(), lines.end(), [&] (const std::string& l) { return l.rfind (start, 0) == 0; });
    };

    // With a key built in, the catalog and the update check each ask for the signed metadata.
    ASSERT_TRUE (test::pumpUntil ([&] { return requests ("GET /downloads/metadata-") >= 2; }));
    // Time for a surplus request to arrive; the wait above would also be satisfied by more than
    // two.
    test::pump (300);
    EXPECT_EQ (requests ("GET /downloads/metadata-"), 2) << "one fetch of the catalog and one check, however often Refresh is pressed";
}

TEST_F (ProductList, AnEndlessCatalogAnswerIsCutOffAndReportedAsAFailure)
{
    // Announced as 100 MB and sent as fast as the connection takes it.
    std::string endless = test::FaultServer::answer (200, { "Content-Type: application/json" },
                                                     R"({"products": [")", 100 << 20);
    // 4 << 20 is 4,194,304 bytes, all inside a JSON string that is never closed, so the answer
    // cannot be parsed at any point.
    endless.append (4 << 20, 'x');
    test::FaultServer flood (endless, true);
    user.env.set ("ZAV_API", flood.base());

    auto& p = open();
    EXPECT_EQ (p.status(), juce::String (serviceUnreachable));
    EXPECT_TRUE (p.statusIsError());
}

TEST_F (ProductList, InstallAllTellsACatalogStillComingFromOneThatOffersNothing)
{
    serve ({});
    auto& p = open();
    p.stopTimer();

    // The service answered, and lists no version of anything.
    p.applyCatalog (juce::JSON::parse (R"({"products": []})"));
    // An answer without products differs from no answer: the click gives a plain message, not the
    // connection error.
    p.installAllButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.status().isNotEmpty(); }));
    EXPECT_EQ (p.status(), "REZ EVIRA offers no plug-ins to install right now.");
    EXPECT_FALSE (p.statusIsError());
    EXPECT_TRUE (p.queue().isEmpty());
}

TEST_F (ProductList, ARemovalRunsOffTheMessageThreadAndOnePrivilegedStepWaitsForTheOther)
{
    serve ({ { "velvet-drift", "1.2.0" }, { "quartzgate", "1.2.0" }, { "north-bus", "1.2.0" } });
    installed ("velvet-drift", "1.2.0");
    installed ("quartzgate", "1.2.0");
    auto& p = open();
    p.stopTimer();

    // The click returns at once; the card says what happens meanwhile.
    p.row ("velvet-drift").removeButton.onClick();
    // Set before the click handler returns, so these checks need no pump.
    EXPECT_EQ (p.removingId(), "velvet-drift");
    EXPECT_EQ (p.status(), "Removing Velvet Drift...");
    EXPECT_EQ (p.row ("velvet-drift").actionButton.getButtonText(), "Removing...");
    EXPECT_FALSE (p.row ("velvet-drift").actionButton.isEnabled());
    EXPECT_FALSE (p.row ("quartzgate").removeButton.isEnabled());

    // An install asked for meanwhile waits in the queue and starts after it.
    p.row ("north-bus").actionButton.onClick();
    EXPECT_EQ (p.row ("north-bus").actionButton.getButtonText(), "Queued");
    // The queued install starts in the same step that ends the removal, which is why it can be
    // checked right after this wait.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.removingId().isEmpty(); }));
    EXPECT_EQ (Installed::version ("velvet-drift"), "");
    EXPECT_EQ (p.installingId(), "north-bus");

    // While it installs, "Remove" waits on the other cards.
    EXPECT_FALSE (p.row ("quartzgate").removeButton.isEnabled());
    // A direct onClick() gets past the disabled button, so this shows that the handler itself
    // refuses a removal during an install.
    p.row ("quartzgate").removeButton.onClick();
    EXPECT_TRUE (p.removingId().isEmpty());
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty(); }));
    EXPECT_TRUE (p.row ("quartzgate").removeButton.isEnabled());
    EXPECT_EQ (Installed::version ("quartzgate"), "1.2.0");
    EXPECT_EQ (Installed::version ("north-bus"), "1.2.0");
}

TEST_F (ProductList, AThreadThatCannotStartIsReportedAndLeavesEveryStateAsItWas)
{
    serve ({ { "velvet-drift", "1.2.0" } });
    installed ("velvet-drift", "1.2.0");
    auto& p = open();
    p.stopTimer();
    // Remembered so that the "Refresh" at the end can be told apart from the fetch made on
    // opening.
    const auto answers = p.catalogAnswers();

    {
        // Threads fail to start as long as this object lives; the block ends before the last
        // "Refresh", which needs one.
        test::NoNewThreads noThreads;

        if (! noThreads.holds())
            GTEST_SKIP() << "this system starts threads whatever stack they ask for";

        // Neither the catalog fetch nor the update check can start; the status says the last.
        juce::StringArray said;
        p.statusReader().announce = [&] (const juce::String& text, bool) { said.add (text); };
        p.refreshButton().triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&] { return said.size() >= 2; }));
        // The status line holds one message at a time, so both are collected as announced, the
        // catalog's first.
        EXPECT_EQ (said, juce::StringArray ({ "Couldn't load the catalog. Close some programs and try again.",
                                              "Couldn't look for an update of REZ EVIRA Zuviver. Close some programs and try again." }));
        EXPECT_TRUE (p.statusIsError());

        p.row ("velvet-drift").removeButton.onClick();
        EXPECT_EQ (p.status(), "Couldn't start the removal. Close some programs and try again.");
        // The handler has to take back what it set for the removal, or this card and each later
        // install would wait for a thread that never ran.
        EXPECT_TRUE (p.removingId().isEmpty());
        EXPECT_TRUE (p.row ("velvet-drift").removeButton.isEnabled());
    }

    // Nothing stays stuck: the next "Refresh" fetches again.
    p.refreshButton().triggerClick();
    // If the failed start had left the fetch marked as under way, no new answer would come and
    // this would time out.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.catalogAnswers() > answers; }));
    EXPECT_EQ (Installed::version ("velvet-drift"), "1.2.0");
}

TEST_F (ProductList, AClosedPanelStopsItsFetchesAtOnceAndLeavesNoThreadBehind)
{
    // Once with an answering service, so that whatever the framework keeps
    // running between windows already runs.
    serve ({ { "velvet-drift", "1.2.0" } });
    open();
    // The probe is built on the panel, so it goes first.
    probe.reset();
    panel.reset();
    test::pump (50);

    // The catalog and the update check both hang on a server that answers late.
    juce::WaitableEvent answer (true);
    // Atomic because the server's handler changes them outside the test's thread.
    std::atomic<int> asked { 0 };
    std::atomic<bool> released { false };
    // Declared after the event and the flags it captures, so it is destroyed before them.
    test::FaultServer held ([&] (const std::string&)
    {
        ++asked;
        answer.wait (30000);
        released = true;
        return test::FaultServer::Reply { test::FaultServer::answer (503, {}, "later") };
    });
    user.env.set ("ZAV_API", held.base());

    // Counted once the server exists and before the panel does, so that any surplus later comes
    // from the panel.
    const auto threads = test::threadsOfThisProcess();
    panel = std::make_unique<MainComponent>();
    // Closing proves something only with a request in flight, so at least one must have reached
    // the server.
    ASSERT_TRUE (test::pumpUntil ([&] { return asked > 0; }));
    panel.reset();

    EXPECT_TRUE (test::threadsSettleAt (threads)) << "a fetch's thread outlived the panel";
    // Nothing has signalled yet, so this could be true only if closing had taken the full 30
    // seconds.
    EXPECT_FALSE (released) << "the panel waited for the server's answer";
    // Lets the waiting handlers finish now instead of sitting out their time.
    answer.signal();
}

TEST_F (ProductList, RollBackEntryShowsOnlyWithAnEarlierVersionAndTakesTheCardBack)
{
    serve ({ { "velvet-drift", "1.0.0" } });
    auto& p = open();
    p.stopTimer();
    auto& row = p.row ("velvet-drift");
    // Reads the text inside the installed binary, so the roll back is checked on the files
    // themselves and not just on the recorded version.
    const auto placedMarker = [&] { return test::binaryText (Installed::bundle (row.product).getChildFile (test::bundleBinary (row.product.name))); };

    row.actionButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty() && Installed::version ("velvet-drift") == "1.0.0"; }));
    EXPECT_FALSE (row.rollBackButton.isVisible()) << "nothing was installed before 1.0.0";

    // The service offers 1.1.0; the update keeps 1.0.0 to go back to.
    serve ({ { "velvet-drift", "1.1.0" } });
    p.refreshButton().triggerClick();
    // The button's new text shows that the catalog with 1.1.0 has arrived; a click before that
    // would install 1.0.0 again.
    ASSERT_TRUE (test::pumpUntil ([&] { return row.actionButton.getButtonText() == "Update"; }));
    test::pump (juce::MouseEvent::getDoubleClickTimeout() + 50);
    row.actionButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty() && Installed::version ("velvet-drift") == "1.1.0"; }));

    ASSERT_TRUE (row.rollBackButton.isVisible());
    EXPECT_TRUE (row.rollBackButton.isEnabled());
    EXPECT_EQ (row.rollBackButton.getButtonText(), "Roll back to 1.0.0");
    EXPECT_EQ (row.rollBackButton.getTitle(), "Roll back Velvet Drift to 1.0.0");
    EXPECT_LT (row.rollBackButton.getBottom(), row.actionButton.getY()) << "on the name line, above the card's other buttons";
    EXPECT_LE (row.rollBackButton.getRight(), row.getWidth() - 12);

    const auto order = p.focusOrder();
    // A component missing from the order gets the index past the end, so a missing roll back
    // button fails the comparison below.
    const auto at = [&] (juce::Component* c) { return std::find (order.begin(), order.end(), c) - order.begin(); };
    EXPECT_EQ (at (&row.rollBackButton) + 1, at (&row.actionButton)) << "read before the buttons below it";

    // The card's buttons came back as the update ended: a double-click's time first.
    test::pump (juce::MouseEvent::getDoubleClickTimeout() + 50);
    row.rollBackButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.status() == "Velvet Drift rolled back to 1.0.0. Rescan plug-ins in your DAW."; })) << p.status();
    EXPECT_FALSE (p.statusIsError());
    EXPECT_EQ (placedMarker(), "binary velvet-drift 1.0.0");
    EXPECT_EQ (Installed::version ("velvet-drift"), "1.0.0");
    // Rolling back uses up the kept version and does not keep 1.1.0 in its place; going forward
    // takes a normal update.
    EXPECT_FALSE (row.rollBackButton.isVisible()) << "nothing is kept from before 1.0.0";
    EXPECT_EQ (row.actionButton.getButtonText(), "Update") << "forward again as usual";
}
