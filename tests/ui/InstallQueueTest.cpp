#include "support/PanelFixture.h"
#include "install/Sha256.h"
#include "support/CuttingProxy.h"
#include "support/FaultServer.h"
#include "support/ZipMaker.h"
#include "platform/Locations.h"

#include <thread>
#include "ui/Palette.h"

namespace
{
using InstallQueue = test::PanelFixture;
}

TEST_F (InstallQueue, CardsPressedInTurnInstallOneAfterAnotherInThatOrder)
{
    serve ({ { "tidal-eq", "2.0.0" }, { "velvet-drift", "2.0.0" }, { "north-bus", "2.0.0" } });
    auto& p = open();

    // Only the panel's own completions may move the queue on here.
    p.stopTimer();

    juce::StringArray started;
    bool sawAmberDot = false, sawBar = false;

    // Clicked directly, so that no completion can come in between.
    for (auto id : { "tidal-eq", "velvet-drift", "north-bus" })
        p.row (id).actionButton.onClick();

    EXPECT_EQ (p.installingId(), "tidal-eq");
    EXPECT_EQ (p.row ("velvet-drift").actionButton.getButtonText(), "Queued");
    EXPECT_EQ (p.row ("north-bus").actionButton.getButtonText(), "Queued");
    EXPECT_EQ (p.row ("tidal-eq").actionButton.getButtonText(), "Installing...");
    EXPECT_EQ (p.status(), "Installing Tidal EQ...");

    const auto done = test::pumpUntil ([&]
    {
        if (p.installingId().isNotEmpty() && ! started.contains (p.installingId()))
        {
            started.add (p.installingId());
            sawBar = sawBar || p.row (p.installingId()).progress >= 0.0;
            sawAmberDot = sawAmberDot
                       || p.panel.createComponentSnapshot ({ 265, 692, 12, 12 }, true, 1.0f).getPixelAt (6, 6) == C::amber;
        }

        return p.installingId().isEmpty() && p.queue().isEmpty();
    }, 60000);

    ASSERT_TRUE (done);
    EXPECT_EQ (started, juce::StringArray ({ "tidal-eq", "velvet-drift", "north-bus" }));
    EXPECT_TRUE (sawBar);
    EXPECT_TRUE (sawAmberDot);

    for (auto id : { "tidal-eq", "velvet-drift", "north-bus" })
    {
        EXPECT_EQ (Installed::version (id), "2.0.0") << id;
        EXPECT_LT (p.row (id).progress, 0.0) << id;
    }

    EXPECT_EQ (p.status(), "NorthBus 2.0.0 installed. Rescan plug-ins in your DAW.");
}

TEST_F (InstallQueue, AFailureInTheMiddleDropsTheRest)
{
    serve ({ { "tidal-eq", "2.0.0" }, { "north-bus", "2.0.0" } });
    serveBroken ("velvet-drift", "2.0.0");
    auto& p = open();
    p.stopTimer();

    for (auto id : { "tidal-eq", "velvet-drift", "north-bus" })
        p.row (id).actionButton.triggerClick();

    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isNotEmpty(); }));
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty() && p.queue().isEmpty(); }, 60000));

    EXPECT_EQ (Installed::version ("tidal-eq"), "2.0.0");
    EXPECT_EQ (Installed::version ("velvet-drift"), "");
    EXPECT_EQ (Installed::version ("north-bus"), "");
    EXPECT_EQ (p.status(), "The installer package is incomplete.");
    EXPECT_TRUE (p.statusIsError());

    // The dropped product offers its install again at once.
    EXPECT_EQ (p.row ("north-bus").actionButton.getButtonText(), "Install");
    EXPECT_TRUE (p.row ("north-bus").actionButton.isEnabled());
}

TEST_F (InstallQueue, APanelClosedDuringAJobIgnoresItsLateReports)
{
    serve ({ { "tidal-eq", "2.0.0" } });
    auto& p = open();

    p.row ("tidal-eq").actionButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isNotEmpty(); }));

    // The panel waits for its job to end; whatever the job posted meanwhile
    // must not reach the gone panel, and nothing half-done stays behind.
    probe.reset();
    panel.reset();
    test::pump (300);

    EXPECT_TRUE (vst3.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());
    EXPECT_TRUE (platform::privateTempFolder().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}

TEST_F (InstallQueue, ACompletionThatFindsTheJobStillEndingStartsTheNextProduct)
{
    // The first download stalls half-way, so its job is surely still running
    // when its report comes; a stop ends it within the transfer.
    const auto& velvet = product ("velvet-drift");
    serve ({ { "velvet-drift", "2.0.0" }, { "north-bus", "2.0.0" } });
    test::CuttingProxy proxy (service->port);
    proxy.cutNext ("POST /v1/download", 1024, true);
    user.env.set ("ZAV_API", proxy.base());

    auto& p = open();
    p.stopTimer();

    p.row ("velvet-drift").actionButton.onClick();
    p.row ("north-bus").actionButton.onClick();
    ASSERT_TRUE (p.installer().isThreadRunning());

    // The report arrives while the job's thread is still busy ending.
    std::thread ending ([&] { juce::Thread::sleep (200); p.installer().signalThreadShouldExit(); });
    p.finishJob (velvet, true, "2.0.0");
    ending.join();

    EXPECT_EQ (p.installingId(), "north-bus");
    EXPECT_TRUE (p.queue().isEmpty());

    // The first job's own late report changes nothing for the second.
    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty(); }, 60000));
    EXPECT_EQ (Installed::version ("north-bus"), "2.0.0");
    EXPECT_EQ (p.status(), "NorthBus 2.0.0 installed. Rescan plug-ins in your DAW.");
}

TEST_F (InstallQueue, TheTimerStartsAProductLeftQueued)
{
    serve ({ { "north-bus", "2.0.0" } });
    auto& p = open();

    // A product whose start was refused, with no job running.
    p.queueWithoutStarting ("north-bus");

    ASSERT_TRUE (test::pumpUntil ([&] { return Installed::version ("north-bus") == "2.0.0"; }, 60000));
    EXPECT_TRUE (p.queue().isEmpty());
}

TEST_F (InstallQueue, OnlyTheVersionTheCatalogOfferedIsInstalled)
{
    // The catalog offers 1.3.0 over the installed 1.2.0; the download answers
    // with the maker's genuine 1.0.0 under its own signed headers.
    const auto& velvet = product ("velvet-drift");
    juce::MemoryBlock older;
    const auto archive = test::makeInstaller (work / "older", velvet.name, false, "1.0.0");
    ASSERT_TRUE (archive.loadFileAsData (older));
    test::FaultServer server (test::FaultServer::offering (velvet.id, "1.3.0", {
        test::FaultServer::answer (200, test::FaultServer::signedHeaders (velvet.id, "1.0.0", sha256OfFile (archive).toStdString()),
                                   std::string (static_cast<const char*> (older.getData()), older.getSize())) }));
    user.env.set ("ZAV_API", server.base());
    installed (velvet.id, "1.2.0");

    auto& p = open();
    p.stopTimer();
    p.row (velvet.id).actionButton.onClick();

    ASSERT_TRUE (test::pumpUntil ([&] { return p.installingId().isEmpty() && p.queue().isEmpty(); }, 60000));
    EXPECT_TRUE (server.downloadAsked());
    EXPECT_EQ (p.status(), "The download is version 1.0.0, not the 1.3.0 that was offered, so nothing was installed.");
    EXPECT_TRUE (p.statusIsError());
    EXPECT_EQ (Installed::version (velvet.id), "1.2.0");
    EXPECT_TRUE (platform::privateTempFolder().findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
}
