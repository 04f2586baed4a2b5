#include "app/BuildSettings.h"
#include "platform/Locations.h"
#include "support/PanelFixture.h"
#include "support/ThreadLimit.h"
#include "support/UpdateKey.h"

namespace
{
using SelfUpdateActions = test::PanelFixture;

// Signed by the tests' signing key, which the served key document names.
juce::var offer (const juce::String& version)
{
    const auto digest = juce::String::repeatedString ("a", 64);
    return juce::JSON::parse ("{\"" + platform::word() + "\": {\"url\": \"http://127.0.0.1:1/a.zip\", \"version\": \"" + version
                              + "\", \"sha256\": \"" + digest + "\", \"signature\": \"" + test::signedByTheTestKey (version, digest) + "\"}}");
}
}

TEST_F (SelfUpdateActions, TheCardShowsWhileAnUpdateIsOfferedOrRuns)
{
    // Offered as the maker publishes it: in the manifest, then in the signed metadata.
    serve ({});
    const auto publish = [&] (const juce::String& version)
    {
        auto entry = offer (version);
        entry[juce::Identifier (platform::word())].getDynamicObject()->setProperty ("size", 1000);
        test::writeFile (service->releases / "downloads/connect.json", juce::JSON::toString (entry));
        service->signMetadata (platform::word());
    };

    publish ("0.2.0");
    auto& p = open();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.updateCard().isVisible(); }));
    EXPECT_EQ (p.updateCard().getBounds(), juce::Rectangle<int> (12, 510, 208, 64));

    // A later offer of nothing newer hides it again.
    publish ("0.1.4");
    p.refreshButton().onClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return ! p.updateCard().isVisible(); }));
}

TEST_F (SelfUpdateActions, UpdateAndPlugInInstallsWaitForEachOther)
{
    serve ({ { "velvet-drift", "1.2.0" }, { "north-bus", "1.2.0" } });
    auto& p = open();
    p.stopTimer();
    p.selfUpdate().manifest = offer ("0.2.0");

    // Plug-ins queued: the update does not start.
    p.row ("velvet-drift").actionButton.onClick();
    p.row ("north-bus").actionButton.onClick();
    p.updateCard().onClick();
    EXPECT_EQ (p.status(), "Wait until the plug-in installs have finished, then update.");
    EXPECT_LT (p.selfUpdate().progress, 0.0);
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty() && p.queue().isEmpty(); }));
    test::pump (juce::MouseEvent::getDoubleClickTimeout() + 50);

    // The update runs (its report waits for the message loop): installs and removals do not start.
    p.updateCard().onClick();
    EXPECT_GE (p.selfUpdate().progress, 0.0);
    EXPECT_EQ (p.status(), "Downloading REZ EVIRA Zuviver 0.2.0...");

    p.row ("velvet-drift").removeButton.onClick();
    EXPECT_EQ (p.status(), "Wait until REZ EVIRA Zuviver has updated itself.");
    EXPECT_EQ (Installed::version ("velvet-drift"), "1.2.0");

    p.installAllButton().onClick();
    EXPECT_EQ (p.status(), "Wait until REZ EVIRA Zuviver has updated itself.");
    EXPECT_TRUE (p.installingId().isEmpty());
    EXPECT_TRUE (p.queue().isEmpty());

    // Nothing listens at the image's address: the failure names the site too.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.selfUpdate().progress < 0.0; }));
    EXPECT_EQ (p.status(), "Couldn't download the update (0). You can also get it from " + buildSettings::webSiteName() + ".");
    EXPECT_TRUE (p.statusIsError());
}

TEST_F (SelfUpdateActions, AnUpdateThatCannotStartOrIsNoLongerOfferedChangesNothing)
{
    serve ({});
    auto& p = open();
    p.stopTimer();
    p.selfUpdate().manifest = offer ("0.2.0");
    p.updateCard().setVisible (true);

    {
        test::NoNewThreads noThreads;

        if (! noThreads.holds())
            GTEST_SKIP() << "this system starts threads whatever stack they ask for";

        p.updateCard().onClick();
        EXPECT_EQ (p.status(), "Couldn't start the update. Close some programs and try again.");
        EXPECT_LT (p.selfUpdate().progress, 0.0);
        EXPECT_TRUE (p.selfUpdate().error.isEmpty());

        p.refreshButton().triggerClick();
        EXPECT_TRUE (test::pumpUntil ([&] { return p.status() == "Couldn't look for an update of REZ EVIRA Zuviver. Close some programs and try again."; }));
    }

    // Installed, but the restart could not be set up: the card offered that
    // very version still; a click neither claims a download nor starts one.
    p.selfUpdate().installedVersion = "0.2.0";
    p.setStatus ({}, false);
    p.updateCard().onClick();
    EXPECT_EQ (p.status(), "");
    EXPECT_LT (p.selfUpdate().progress, 0.0);
    EXPECT_FALSE (p.updateCard().isVisible());
}
