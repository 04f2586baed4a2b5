/*
 * Sets or unsets DISPLAY for each case and checks that a display is reported for a non-empty value
 * alone.
 */
#include "platform/Display.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

TEST (Display, OnlyASetAndNonEmptyDisplayCounts)
{
    struct Case { const char* value; bool display; };
    const Case cases[] = { { nullptr, false }, { "", false }, { ":0", true }, { ":107.0", true } };

    for (const auto& c : cases)
    {
        test::ScopedEnvironment env;

        // A null value stands for an unset variable, which differs from an empty one.
        if (c.value != nullptr)
            env.set ("DISPLAY", c.value);
        else
            env.unset ("DISPLAY");

        EXPECT_EQ (platform::hasDisplay(), c.display) << (c.value != nullptr ? c.value : "unset");
    }
}
