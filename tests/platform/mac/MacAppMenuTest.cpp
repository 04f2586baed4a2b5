#include "platform/mac/AppMenuItems.h"

#include <gtest/gtest.h>

namespace
{
using namespace platform::mac;

// The application menu shows the entries in this order, with these words, and
// each one runs its own function.
TEST (MacAppMenu, OffersAboutThenCheckForUpdatesEachRunningItsOwnFunction)
{
    juce::StringArray ran;
    const auto items = appMenuItems ([&ran] { ran.add ("about"); }, [&ran] { ran.add ("check"); });

    juce::StringArray texts;

    for (juce::PopupMenu::MenuItemIterator it (items); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.text);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isSeparator);
        ASSERT_TRUE (item.action != nullptr);
        item.action();
    }

    ASSERT_EQ (texts.size(), 2);
    EXPECT_EQ (texts[0], "About REZ EVIRA Zuviver");
    EXPECT_EQ (texts[1], juce::String::fromUTF8 ("Check for Updates\xe2\x80\xa6"));
    EXPECT_EQ (ran.joinIntoString (" "), "about check");
}
}
