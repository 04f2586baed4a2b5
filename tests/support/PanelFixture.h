#pragma once

#include "install/Installed.h"
#include "support/PanelProbe.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace test
{
    /** A main panel of a user of the test's own, installing into a redirected
        folder, against the real service on loopback (or no service at all). */
    struct PanelFixture : ::testing::Test
    {
        IsolatedUser user;
        TempFolder work { "zav-panel" };
        juce::File vst3 = user.root / "plugins/VST3";
        std::unique_ptr<RunningService> service;
        std::unique_ptr<MainComponent> panel;
        std::unique_ptr<MainComponentProbe> probe;

        void SetUp() override;
        void TearDown() override;

        /** Publishes a working installer of each product at its version ("" publishes nothing). */
        void serve (const std::map<juce::String, juce::String>& versions);

        /** Publishes a release that is no archive at all, so its install fails. */
        void serveBroken (const juce::String& id, const juce::String& version);

        /** Makes the panel find no service. */
        void offline();

        /** Builds the panel and waits for its first catalog answer. */
        MainComponentProbe& open();

        /** Puts the product on disk: a version, or "?" for a bundle without a record. */
        void installed (const juce::String& id, const juce::String& version);

        static const Product& product (const juce::String& id);
    };
}
