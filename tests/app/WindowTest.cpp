#include "catalog/Product.h"
#include "platform/Locations.h"
#include "install/Sha256.h"
#include "support/AppRunner.h"
#include "support/CuttingProxy.h"
#include "support/FaultServer.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/VirtualDisplay.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

namespace
{
const juce::String title = "REZ EVIRA Zuviver";

// The real binary in window mode on a display of the test's own.
struct Window : ::testing::Test
{
    test::TempFolder root { "zav-window" };
    juce::File home = root / "home";
    juce::File vst3 = home.getChildFile ("plugins/VST3");
    std::unique_ptr<test::VirtualDisplay> display;
    test::AppRun app;
    std::future<platform::ProcessResult> running;

    void SetUp() override
    {
        display = std::make_unique<test::VirtualDisplay>();

        if (! display->isRunning())
            GTEST_SKIP() << "Xvfb is needed for the window";

        app.environment = test::AppRun::ownUser (home, root.path());

        // A window that never closes must not hold up the test run; the
        // limit leaves room for a sanitizer build on a busy machine.
        app.prefix = { "timeout", "180" };
        app.environment.addArray ({ "ZAV_VST3_DIR=" + vst3.getFullPathName(), "DISPLAY=" + display->name() });
    }

    unsigned long start (const juce::String& apiBase)
    {
        auto run = app;
        run.environment.add ("ZAV_API=" + apiBase);

        // The window of a run that was killed may stay on the display a moment after its end.
        if (! display->noWindowTitled (title))
            return 0;

        running = std::async (std::launch::async, [run] { return run.run ({}); });
        return display->findWindow (title);
    }

    /** Closes the window as its close button does and waits for the process to end. */
    platform::ProcessResult close (unsigned long window)
    {
        display->requestClose (window);

        return running.get();
    }

    static bool waitUntil (const std::function<bool()>& done, int timeoutMs = 30000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (20);
        }

        return true;
    }

    /** Waits until the first card's action button is the enabled pill's white: the catalog has arrived. */
    bool waitForCatalog (unsigned long window)
    {
        // The enabled primary button: white, or light grey under the pointer, or darker while pressed.
        return waitUntil ([&] { return display->capture (window).getPixelAt (268 + 16 + 8, 104 + 215 + 16).getBrightness() > 0.8f; });
    }

    /** How many children of the process have ended and wait to be reaped. */
    static int zombieChildren (int pid)
    {
        int count = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto status = entry.getFile().getChildFile ("status").loadFileAsString();

            if (status.fromFirstOccurrenceOf ("PPid:", false, false).trim().getIntValue() == pid
                && status.fromFirstOccurrenceOf ("State:", false, false).trim().startsWith ("Z"))
                ++count;
        }

        return count;
    }

    void expectCleanEnd (const platform::ProcessResult& r)
    {
        EXPECT_TRUE (r.exited) << "signal " << r.signal;
        EXPECT_EQ (r.exitCode, 0) << "124 means it did not end after its window was closed";
        EXPECT_FALSE (r.output.contains ("FATAL") || r.errorOutput.contains ("FATAL")) << r.output << r.errorOutput;
    }
};
}

TEST_F (Window, OpensAtItsFixedSizeWithItsTitle)
{
    test::RunningService service;
    for (auto& p : products())
        service.publish (p.id, platform::word(), "1.2.0", test::makeInstaller (root / ("work-" + p.id), p.name, false));

    const auto window = start (service.base());
    ASSERT_NE (window, 0ul);

    // Once the first frame is up, the window has its size and the window
    // manager is told that it has exactly this size.
    auto limits = display->info (window);
    const auto deadline = juce::Time::getMillisecondCounter() + 15000;

    while (! limits.hasSizeLimits && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (50);
        limits = display->info (window);
    }

    EXPECT_EQ (limits.title, title);
    EXPECT_EQ (limits.width, 1120);
    EXPECT_EQ (limits.height, 720);
    EXPECT_TRUE (limits.hasSizeLimits);
    EXPECT_EQ (juce::Rectangle<int> (limits.minWidth, limits.minHeight, limits.maxWidth, limits.maxHeight),
               juce::Rectangle<int> (1120, 720, 1120, 720));

    // A picture of the window with the catalog in: the first card's button is enabled.
    ASSERT_TRUE (waitForCatalog (window));
    const auto picture = display->capture (window);
    const juce::File output (ZAV_TEST_OUTPUT_DIR);
    output.createDirectory();
    juce::FileOutputStream out (output.getChildFile ("window.png"));
    out.setPosition (0);
    out.truncate();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));

    // The sidebar's colour, and the idle status dot in green.
    EXPECT_LT (picture.getPixelAt (100, 400).getBrightness(), 0.06f);
    EXPECT_EQ (picture.getPixelAt (271, 698), juce::Colour (0xff4ade80));

    expectCleanEnd (close (window));
}

TEST_F (Window, ClosedDuringAnInstallStopsTheJobAndEndsCleanly)
{
    const auto& product = products().getReference (0);
    // The download starts and then stalls, so the job is surely running when the window closes.
    test::FaultServer server (test::FaultServer::stalledDownloadOf (product.id));

    const auto window = start (server.base());
    ASSERT_NE (window, 0ul);
    ASSERT_TRUE (waitForCatalog (window));

    // The first card's action button, at the starting layout.
    display->click (window, 268 + 16 + 40, 104 + 215 + 16);

    ASSERT_TRUE (waitUntil ([&] { return server.downloadAsked(); }, 10000));

    expectCleanEnd (close (window));
    EXPECT_FALSE (vst3.getChildFile (product.name + ".vst3").exists());
    EXPECT_TRUE (root.path().getChildFile ("cache").findChildFiles (juce::File::findFiles, true, "download_temp*").isEmpty());
}

TEST_F (Window, KilledDuringADownloadTakesOnlyTheRestAtTheNextInstall)
{
    const auto& product = products().getReference (0);
    const auto payload = root / "payload.bin";
    test::writeNoise (payload, (size_t) 3 << 20, 91);
    const auto zip = test::zipOf (root / "work", [&] (const juce::File& content)
    {
        const auto bundle = content.getChildFile (product.name + ".vst3");
        test::makeBundle (bundle);
        EXPECT_TRUE (payload.copyFileTo (bundle.getChildFile ("Contents/Resources/payload.bin")));
    });

    test::RunningService service;
    service.publish (product.id, platform::word(), "1.3.0", zip);
    test::CuttingProxy proxy (service.port);
    const auto total = zip.getSize();
    proxy.cutNext ("POST /v1/download", total * 6 / 10, true);

    auto window = start (proxy.base());
    ASSERT_NE (window, 0ul);
    ASSERT_TRUE (waitForCatalog (window));
    display->click (window, 268 + 16 + 40, 104 + 215 + 16);

    // The part holds what came, less at most what the writer had not yet written out.
    const auto part = root.path().getChildFile ("cache/REZ EVIRA/tmp/part-" + product.id + ".zip");
    ASSERT_TRUE (waitUntil ([&] { return part.getSize() >= total * 6 / 10 - 16384; }));

    const int pid = display->processOf (window);
    ASSERT_GT (pid, 0);
    ASSERT_EQ (::kill (pid, SIGKILL), 0);
    running.get();

    const auto kept = part.getSize();
    EXPECT_TRUE (part.withFileExtension ("json").existsAsFile());
    EXPECT_FALSE (vst3.getChildFile (product.name + ".vst3").exists());

    window = start (proxy.base());
    ASSERT_NE (window, 0ul);
    ASSERT_TRUE (waitForCatalog (window));
    display->click (window, 268 + 16 + 40, 104 + 215 + 16);

    const auto placedPayload = vst3.getChildFile (product.name + ".vst3/Contents/Resources/payload.bin");
    ASSERT_TRUE (waitUntil ([&] { return placedPayload.existsAsFile() && ! part.exists(); }, 60000));
    EXPECT_EQ (sha256OfFile (placedPayload), sha256OfFile (payload));

    test::CuttingProxy::Exchange last;
    for (auto& e : proxy.exchanges())
        if (e.requestHead.rfind ("POST /v1/download", 0) == 0)
            last = e;

    EXPECT_EQ (test::CuttingProxy::header (last.requestHead, "Range"), "bytes=" + std::to_string (kept) + "-");
    EXPECT_EQ (last.bodyFromServer, total - kept) << "the service sends only the rest";

    expectCleanEnd (close (window));
}

TEST_F (Window, ClosedWhileTheCatalogIsStillComingEndsCleanly)
{
    // The catalog request is answered with nothing, and held.
    test::FaultServer server ("", true);

    const auto window = start (server.base());
    ASSERT_NE (window, 0ul);
    ASSERT_TRUE (waitUntil ([&] { return ! server.requestLines().empty(); }));

    expectCleanEnd (close (window));
}

TEST_F (Window, ShopOpensTheServicesShopPageInTheBrowser)
{
    // A browser of the test's own, found first on the path: it notes what it was asked to open.
    const auto bin = root / "bin";
    const auto opened = root / "opened.txt";
    test::writeFile (bin.getChildFile ("xdg-open"), "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened.getFullPathName() + "'\n", 0755);
    app.environment.add ("PATH=" + bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));

    // Nothing on offer yet, but signed as such: the status stays calm.
    test::RunningService service;
    service.signMetadata (platform::word());
    const auto window = start (service.base());
    ASSERT_NE (window, 0ul);
    ASSERT_TRUE (waitUntil ([&] { return display->capture (window).getPixelAt (271, 698) == juce::Colour (0xff4ade80); }));
    const auto pid = display->processOf (window);
    ASSERT_GT (pid, 0);

    // Clicked twice: each opener is gone once it has done its work, none left for the application to reap.
    for (int click = 0; click < 2; ++click)
    {
        opened.deleteFile();
        display->click (window, 12 + 100, 584 + 19);
        ASSERT_TRUE (waitUntil ([&] { return opened.loadFileAsString().isNotEmpty(); }));
        EXPECT_EQ (opened.loadFileAsString(), service.base());
    }

    EXPECT_TRUE (waitUntil ([&] { return zombieChildren (pid) == 0; }, 20000)) << zombieChildren (pid) << " finished children not reaped";
    expectCleanEnd (close (window));
}
