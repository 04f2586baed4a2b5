/*
 * Checks that the panel can be used by keyboard and screen reader alone: the order of controls,
 * their roles and titles, key presses and spoken status messages. Each test serves a catalog,
 * marks products as installed where it needs them, opens the panel and stops its timer, so that
 * the timer cannot change anything during the checks. tabRound and screenReaderView then flatten
 * the panel's two traversers into plain lists that are compared whole. Clicks made with
 * triggerClick, key presses or accessibility actions take effect through the message loop, so the
 * tests pump it before looking at the result.
 */
#include "install/KeptArchives.h"
#include "support/Accessibility.h"
#include "support/PanelFixture.h"
#include "support/ZipMaker.h"
#include "ui/ReadingOrder.h"

namespace
{
using Keyboard = test::PanelFixture;

struct Element
{
    juce::AccessibilityRole role;
    juce::String title;

    // EXPECT_EQ on two vectors of elements needs this comparison.
    bool operator== (const Element& other) const { return role == other.role && title == other.title; }
};

// gtest finds this by argument-dependent lookup, so it must stay in Element's namespace; a failure
// then shows role number and title instead of raw bytes.
void PrintTo (const Element& e, std::ostream* os) { *os << (int) e.role << " \"" << e.title << "\""; }

/** What a screen reader meets when it walks the panel: the elements in
    the order of the panel's own focus traverser (which the screen reader
    follows), each with the role and title of its accessibility handler;
    elements of no role (plain containers) are left out. */
std::vector<Element> screenReaderView (MainComponentProbe& p)
{
    std::vector<Element> found;

    // The traverser is a temporary that is gone before the first pass; the loop runs over the list
    // it returned by value.
    for (auto* c : p.panel.createFocusTraverser()->getAllComponents (&p.panel))
        if (auto handler = test::accessibilityOf (*c))
            if (handler->getRole() != juce::AccessibilityRole::unspecified && ! handler->isIgnored())
                found.push_back ({ handler->getRole(), handler->getTitle() });

    return found;
}

juce::String nameOf (juce::Component* c)
{
    if (c == nullptr)
        return "(none)";

    if (auto* button = dynamic_cast<juce::Button*> (c))
        return button->getTitle().isNotEmpty() ? button->getTitle() : button->getButtonText();

    if (auto* card = dynamic_cast<UpdateCard*> (c))
        return card->describe();

    return c->getTitle();
}

/** The controls that Tab visits from the panel, once round. */
juce::StringArray tabRound (MainComponentProbe& p, bool forwards)
{
    juce::StringArray names;
    auto traverser = p.panel.createKeyboardFocusTraverser();
    juce::Component* at = &p.panel;

    // The limit of 40 ends the walk if the first name never comes round again; a panel with more
    // stops than that would be cut short.
    for (int i = 0; i < 40; ++i)
    {
        at = forwards ? traverser->getNextComponent (at) : traverser->getPreviousComponent (at);

        // A full round is recognised by name: with stops A, B and C the fourth step gives A again
        // and the list ends at three. The first stop's name must therefore be unique, or the round
        // would end early.
        if (at == nullptr || (! names.isEmpty() && nameOf (at) == names[0]))
            break;

        names.add (nameOf (at));
    }

    return names;
}
}

TEST_F (Keyboard, TabVisitsEveryControlInReadingOrderAndShiftTabGoesBack)
{
    serve ({ { "velvet-drift", "1.2.0" }, { "quartzgate", "1.2.0" }, { "tidal-eq", "1.2.0" },
             { "moth-wing-sat", "1.2.0" }, { "ember-plate", "1.2.0" }, { "north-bus", "1.2.0" } });
    // Installed at 1.1.0 while the catalog has 1.2.0, so this one card offers an update and a
    // removal; the others offer just an install.
    installed ("quartzgate", "1.1.0");
    auto& p = open();
    p.stopTimer();

    juce::StringArray expected { "All plug-ins", "Installed", "Updates", "Refresh", "Install all" };

    // The cards' order is taken from the panel, so this checks that Tab follows the rows and not
    // which product comes first.
    for (auto* row : p.rows())
    {
        const auto& name = row->product.name;
        expected.add ((row->product.id == "quartzgate" ? "Update " : "Install ") + name);

        if (row->product.id == "quartzgate")
            expected.add ("Remove " + name);
    }

    expected.add ("Shop plug-ins");
    EXPECT_EQ (tabRound (p, true), expected);

    juce::StringArray backwards;
    for (int i = expected.size(); --i >= 0;)
        backwards.add (expected[i]);

    // From the panel itself, going back starts at the last control, so the whole round is the
    // exact mirror.
    EXPECT_EQ (tabRound (p, false), backwards);

    // The update card takes its place before "Shop plug-ins" while it shows.
    p.selfUpdate().manifest = juce::JSON::parse (R"({"linux": {"version": "9.0.0", "url": "http://127.0.0.1:9/x.zip",)"
                                                 R"( "sha256": "0000000000000000000000000000000000000000000000000000000000000000"}})");
    p.updateCard().setVisible (true);
    expected.insert (expected.size() - 1, "Update to Zuviver 9.0.0");
    EXPECT_EQ (tabRound (p, true), expected);
}

TEST_F (Keyboard, RollBackIsReadBeforeTheCardsOtherButtonsWithItsTitle)
{
    serve ({ { "quartzgate", "1.2.0" } });
    installed ("quartzgate", "1.1.0");
    const auto& quartz = product ("quartzgate");
    KeptArchives kept;

    // Both copies are kept before the panel opens. With 1.1.0 installed, the roll back offered is
    // to 1.0.0, the older of the two.
    for (auto* version : { "1.0.0", "1.1.0" })
        kept.keepCopy (quartz, version, test::versionedInstaller (work.path(), quartz.name, version));

    auto& p = open();
    p.stopTimer();

    const auto round = tabRound (p, true);
    const auto at = round.indexOf ("Roll back QuartzGate to 1.0.0");
    // indexOf gives -1 when the name is missing, and the checks below would then look at the start
    // of the round.
    ASSERT_GE (at, 0) << round.joinIntoString (", ");
    EXPECT_EQ (round[at + 1], "Update QuartzGate");
    EXPECT_EQ (round[at + 2], "Remove QuartzGate");
}

TEST_F (Keyboard, DisabledAndHiddenControlsAreSkippedAndTabGoesOnAfterAControlThatLostTheFocus)
{
    serve ({ { "velvet-drift", "1.2.0" } });
    // The installed version equals the catalog's, so the button says "Reinstall".
    installed ("velvet-drift", "1.2.0");
    auto& p = open();
    p.stopTimer();

    // Only the product the catalog knows can be installed; the others' buttons are disabled.
    const juce::StringArray reachable { "All plug-ins", "Installed", "Updates", "Refresh", "Install all",
                                        "Reinstall Velvet Drift", "Remove Velvet Drift", "Shop plug-ins" };
    const auto round = tabRound (p, true);
    EXPECT_EQ (round, reachable) << round.joinIntoString (", ");

    // The "Installed" tab hides every other card, and their buttons with them.
    p.tab (1).triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.tab (1).getToggleState(); }));
    // The list stays the same because the cards now hidden had no enabled buttons before either.
    EXPECT_EQ (tabRound (p, true), reachable);

    // The focus was on "Remove", which went with the removal: Tab from the
    // panel goes on to the control after it, Shift-Tab to the one before.
    auto traverser = [&] { return std::make_unique<ReadingOrder> (p.panel, p.focusOrder(), &p.row ("velvet-drift").removeButton); };
    // Hiding the button stands in for the removal; each call of the lambda then builds a fresh
    // traverser that is told which control had the focus.
    p.row ("velvet-drift").removeButton.setVisible (false);
    EXPECT_EQ (nameOf (traverser()->getNextComponent (&p.panel)), "Shop plug-ins");
    EXPECT_EQ (nameOf (traverser()->getPreviousComponent (&p.panel)), "Reinstall Velvet Drift");
}

TEST_F (Keyboard, EveryControlHasATitleAndARoleInReadingOrder)
{
    serve ({ { "velvet-drift", "1.2.0" } });
    installed ("velvet-drift", "1.1.0");
    auto& p = open();
    p.stopTimer();
    p.tab (1).triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.tab (1).getToggleState(); }));

    using R = juce::AccessibilityRole;
    // Unlike the Tab round, this view also holds the card as a group, ahead of its own buttons,
    // and the status text at the end.
    const std::vector<Element> expected {
        { R::radioButton, "All plug-ins" }, { R::radioButton, "Installed" }, { R::radioButton, "Updates" },
        { R::button, "Refresh" }, { R::button, "Install all" },
        { R::group, "Velvet Drift" }, { R::button, "Update Velvet Drift" }, { R::button, "Remove Velvet Drift" },
        { R::button, "Shop plug-ins" }, { R::staticText, "Status" } };

    EXPECT_EQ (screenReaderView (p), expected);

    // The chosen tab says so; the card tells its state.
    EXPECT_TRUE (test::accessibilityOf (p.tab (1))->getCurrentState().isChecked());
    EXPECT_FALSE (test::accessibilityOf (p.tab (0))->getCurrentState().isChecked());
    EXPECT_EQ (p.row ("velvet-drift").getDescription(), p.row ("velvet-drift").product.tagline + ". " + p.row ("velvet-drift").statusLine);
    EXPECT_TRUE (p.row ("velvet-drift").statusLine.contains ("1.2.0 available"));

    // Pressing through the screen reader is a click.
    auto installAll = test::accessibilityOf (p.installAllButton());
    ASSERT_TRUE (installAll->getActions().invoke (juce::AccessibilityActionType::press));
    // The press is handled later, so the start is awaited first; otherwise the next wait would
    // pass at once, before any job had begun.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId() == "velvet-drift"; }));
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty(); }));
}

TEST_F (Keyboard, TheUpdateCardIsAButtonThatTellsItsState)
{
    serve ({});
    auto& p = open();
    p.stopTimer();
    p.selfUpdate().manifest = juce::JSON::parse (R"({"linux": {"version": "9.0.0", "url": "http://127.0.0.1:9/x.zip",)"
                                                 R"( "sha256": "0000000000000000000000000000000000000000000000000000000000000000"}})");
    p.updateCard().setVisible (true);

    // The same handler is kept through the test, so its title has to follow the card's state
    // rather than be fixed when it was created.
    auto card = test::accessibilityOf (p.updateCard());
    EXPECT_EQ (card->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (card->getTitle(), "Update to Zuviver 9.0.0");

    // Space and Return press it, as a press of the screen reader does.
    EXPECT_TRUE (p.updateCard().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // Progress is zero or more while an update runs and negative otherwise. It is checked without
    // pumping, so the key press must start the update before it returns.
    EXPECT_GE (p.selfUpdate().progress, 0.0);
    EXPECT_TRUE (card->getTitle().startsWith ("Downloading update"));
    ASSERT_TRUE (test::pumpUntil ([&] { return p.selfUpdate().progress < 0.0; }));
    EXPECT_EQ (card->getTitle(), "Update failed. Try again");
}

TEST_F (Keyboard, SpaceAndReturnPressTheFocusedButton)
{
    serve ({ { "velvet-drift", "1.2.0" } });
    auto& p = open();
    p.stopTimer();

    for (auto key : { juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
    {
        // Choosing the first tab again switches the third off, so the second key has to do its own
        // work. No notification is sent, so the reset does not count as a click.
        p.tab (0).setToggleState (true, juce::dontSendNotification);
        EXPECT_TRUE (p.tab (2).keyPressed (juce::KeyPress (key)));
        EXPECT_TRUE (test::pumpUntil ([&] { return p.tab (2).getToggleState(); }));
    }

    // A disabled button takes no key.
    auto& quartz = p.row ("quartzgate").actionButton;
    // The catalog holds only velvet-drift, which leaves this button disabled.
    ASSERT_FALSE (quartz.isEnabled());
    EXPECT_FALSE (quartz.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
}

TEST_F (Keyboard, EveryNewStatusIsAnnouncedAndErrorsUrgently)
{
    serve ({ { "velvet-drift", "1.2.0" } });
    auto& p = open();
    p.stopTimer();

    std::vector<std::pair<juce::String, bool>> heard;
    p.statusReader().announce = [&] (const juce::String& text, bool isError) { heard.push_back ({ text, isError }); };

    // Called directly, the click has named its product by the time it returns, so waiting for an
    // empty id cannot pass too early.
    p.row ("velvet-drift").actionButton.onClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty(); }));
    p.setStatus ("Something went wrong.", true);
    p.setStatus ("Something went wrong.", true);   // unchanged: not repeated
    p.setStatus ({}, false);                        // cleared: nothing to say

    // Five status changes give three announcements: the repeated error and the cleared text are
    // not spoken.
    const std::vector<std::pair<juce::String, bool>> expected {
        { "Installing Velvet Drift...", false },
        { "Velvet Drift 1.2.0 installed. Rescan plug-ins in your DAW.", false },
        { "Something went wrong.", true } };
    EXPECT_EQ (heard, expected);
    EXPECT_EQ (p.statusReader().getDescription(), "");
}
