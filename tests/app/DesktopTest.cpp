#include "catalog/Product.h"
#include "platform/Locations.h"
#include "support/AppRunner.h"
#include "support/FaultServer.h"
#include "support/Namespace.h"
#include "support/RunningService.h"
#include "support/TempFolder.h"
#include "support/TestPoints.h"
#include "support/VirtualDisplay.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The real binary under the window managers desktops run, driven from the
// keyboard and ended by signals, as users and their sessions do.
namespace
{
const juce::String title = "REZ EVIRA Zuviver";

bool waitFor (const std::function<bool()>& done, int timeoutMs = 30000)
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

// Where the first card's action button is at the starting layout, and a
// point of its pill left of the label.
constexpr int cardButtonX = 268 + 16 + 8, cardButtonY = 104 + 215 + 16;

struct Desktop : ::testing::Test
{
    test::TempFolder root { "zav-desktop" };
    juce::File home = root / "home";
    juce::File vst3 = home.getChildFile ("plugins/VST3");
    std::unique_ptr<test::VirtualDisplay> display;
    test::AppRun app;
    std::future<platform::ProcessResult> running;

    bool openDisplay (const juce::String& windowManager)
    {
        display = std::make_unique<test::VirtualDisplay> (windowManager);
        app.environment = test::AppRun::ownUser (home, root.path());
        app.prefix = { "timeout", "180" };
        app.environment.addArray ({ "ZAV_VST3_DIR=" + vst3.getFullPathName(), "DISPLAY=" + display->name(), points.environment() });
        return display->isRunning();
    }

    test::TestPoints points { root / "points" };

    unsigned long start (const juce::String& apiBase)
    {
        auto run = app;
        run.environment.add ("ZAV_API=" + apiBase);

        // The window of a run that was killed may stay on the display a moment after its end.
        if (! display->noWindowTitled (title))
            return 0;

        running = std::async (std::launch::async, [run] { return run.run ({}); });
        const auto window = display->findWindow (title);
        started = window != 0 ? display->processOf (window) : 0;
        return window;
    }

    // A test that fails half way leaves no application behind for the run's time limit.
    void TearDown() override
    {
        if (running.valid() && running.wait_for (std::chrono::seconds (0)) != std::future_status::ready && started > 0)
            ::kill (started, SIGKILL);
    }

    int started = 0;

    /** Waits until the window shows its first frame at its fixed size and says so to the window manager. */
    bool waitForFixedSize (unsigned long window, int timeoutMs = 15000)
    {
        return waitFor ([&] { return isFixedSize (display->info (window)); }, timeoutMs);
    }

    static bool isFixedSize (const test::VirtualDisplay::WindowInfo& i)
    {
        return i.width == 1120 && i.height == 720 && i.hasSizeLimits
            && i.minWidth == 1120 && i.maxWidth == 1120 && i.minHeight == 720 && i.maxHeight == 720;
    }

    /** Whether a pixel of the first card's action button is the enabled pill's
        white, or its light grey under the pointer, or its darker one while pressed. */
    bool cardButtonEnabled (unsigned long window)
    {
        const auto picture = display->capture (window);
        return picture.isValid() && picture.getPixelAt (cardButtonX, cardButtonY).getBrightness() > 0.8f;
    }

    /** Keeps a picture of the window in the test output, for a failure's reader. */
    juce::String keep (unsigned long window, const juce::String& name)
    {
        const juce::File folder (ZAV_TEST_OUTPUT_DIR);
        folder.createDirectory();
        const auto file = folder.getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (display->capture (window), out);
        return "see " + file.getFullPathName();
    }

    juce::File bundle (int product) const { return vst3.getChildFile (products().getReference (product).name + ".vst3"); }
    juce::File cache() const { return root.path().getChildFile ("cache"); }
};

juce::String describe (const test::VirtualDisplay::WindowInfo& i)
{
    return juce::String (i.width) + "x" + juce::String (i.height) + (i.hasSizeLimits ? " limits " + juce::String (i.minWidth) + "x"
                                                                     + juce::String (i.minHeight) + ".." + juce::String (i.maxWidth)
                                                                     + "x" + juce::String (i.maxHeight) : " no limits");
}

/** Two processes that keep both cores busy while they live. */
struct BusyMachine
{
    BusyMachine()
    {
        for (auto& p : spinners)
            p.start (juce::StringArray { "/bin/sh", "-c", "while :; do :; done" }, 0);
    }

    ~BusyMachine()
    {
        for (auto& p : spinners)
            p.kill();
    }

    juce::ChildProcess spinners[2];
};
}

TEST_F (Desktop, OpensAtItsFullSizeOnEveryStartUnderRealWindowManagers)
{
    test::RunningService service;
    service.publish (products().getReference (0).id, platform::word(), "1.2.0",
                     test::makeInstaller (root / "work", products().getReference (0).name, false));

    int tried = 0;

    for (const juce::String manager : { "openbox", "metacity" })
    {
        if (! test::VirtualDisplay::hasWindowManager (manager))
            continue;

        // Each start on a fresh display with a freshly started window manager,
        // the later ones with the machine busy.
        for (int i = 0; i < 6; ++i)
        {
            std::unique_ptr<BusyMachine> busy (i >= 3 ? new BusyMachine() : nullptr);
            ASSERT_TRUE (openDisplay (manager)) << manager << " did not start";
            const auto window = start (service.base());
            ASSERT_NE (window, 0ul) << manager << " start " << i;

            EXPECT_TRUE (waitForFixedSize (window)) << manager << " start " << i << ": " << describe (display->info (window));

            const auto offered = display->allowedActions (window);
            EXPECT_TRUE (offered.contains ("_NET_WM_ACTION_MINIMIZE")) << manager << ": " << offered.joinIntoString (" ");
            EXPECT_TRUE (offered.contains ("_NET_WM_ACTION_CLOSE")) << manager << ": " << offered.joinIntoString (" ");
            EXPECT_FALSE (offered.contains ("_NET_WM_ACTION_RESIZE")) << manager << ": " << offered.joinIntoString (" ");

            display->requestClose (window);
            const auto result = running.get();
            EXPECT_TRUE (result.exited && result.exitCode == 0) << manager << " start " << i << ": status " << result.exitCode
                                                              << ", signal " << result.signal << " " << result.errorOutput;
            ++tried;
        }
    }

    if (tried == 0)
        GTEST_SKIP() << "no window manager is installed (openbox or metacity)";
}

TEST_F (Desktop, EveryControlWorksFromTheKeyboardAndTheSizeHoldsAfterMovesAndInstalls)
{
    if (! test::VirtualDisplay::hasWindowManager ("openbox"))
        GTEST_SKIP() << "openbox is needed";

    // Only the first product has a release, so only its card's button can be pressed.
    test::RunningService service;
    const auto& product = products().getReference (0);
    service.publish (product.id, platform::word(), "1.2.0", test::makeInstaller (root / "work", product.name, false));

    ASSERT_TRUE (openDisplay ("openbox"));
    const auto window = start (service.base());
    ASSERT_NE (window, 0ul);
    ASSERT_TRUE (waitForFixedSize (window));
    ASSERT_TRUE (waitFor ([&] { return cardButtonEnabled (window); }));

    // No control has the focus at first, so no ring shows.
    const auto ringX = 268 + 16 + 1;
    const auto isRing = [] (juce::Colour c) { return c.getSaturation() > 0.5f && c.getHue() > 0.05f && c.getHue() < 0.15f; };
    EXPECT_FALSE (isRing (display->capture (window).getPixelAt (ringX, cardButtonY)));

    // The tabs, "Refresh", "Install all", then the card's "Install".
    display->keys ({ "Tab", "Tab", "Tab", "Tab", "Tab", "Tab" });
    ASSERT_TRUE (waitFor ([&] { return isRing (display->capture (window).getPixelAt (ringX, cardButtonY)); }, 10000)) << "no focus ring on the card's button; " << keep (window, "keyboard");

    display->keys ({ "Return" });
    ASSERT_TRUE (waitFor ([&] { return bundle (0).getChildFile ("Contents/Resources/moduleinfo.json").existsAsFile(); }));

    // Moved by the user, and after the install, the size still holds, also
    // once the window has been idle long enough for the framework to place it again.
    display->move (window, 40, 30);
    juce::Thread::sleep (3500);
    EXPECT_TRUE (isFixedSize (display->info (window))) << describe (display->info (window));

    // The focus went on after the button that changed: "Remove" is next.
    ASSERT_TRUE (waitFor ([&] { return cardButtonEnabled (window); }));
    display->keys ({ "Tab", "space" });
    ASSERT_TRUE (waitFor ([&] { return ! bundle (0).exists(); }));
    EXPECT_TRUE (isFixedSize (display->info (window))) << describe (display->info (window));

    display->requestClose (window);
    const auto result = running.get();
    EXPECT_TRUE (result.exited && result.exitCode == 0) << result.errorOutput;
}

// A logout or shutdown (SIGTERM, SIGHUP) and Ctrl-C (SIGINT) all end the application in its own order.
struct DesktopEnded : Desktop, ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P (BySignal, DesktopEnded, ::testing::Values (SIGTERM, SIGHUP, SIGINT),
                          [] (const auto& byName) { return juce::String (sigabbrev_np (byName.param)).toStdString(); });

TEST_P (DesktopEnded, DuringADownloadInOrderKeepingOnlyThePartForTheNextInstall)
{
    const auto signal = GetParam();
    const auto& product = products().getReference (0);
    // The download starts and then stalls, so the job surely runs at the signal.
    test::FaultServer server (test::FaultServer::stalledDownloadOf (product.id));

    ASSERT_TRUE (openDisplay ({})) << "Xvfb is needed";
    const auto window = start (server.base());
    ASSERT_NE (window, 0ul);
    ASSERT_TRUE (waitFor ([&] { return cardButtonEnabled (window); }));
    display->click (window, cardButtonX + 30, cardButtonY);

    ASSERT_TRUE (waitFor ([&] { return server.downloadAsked(); }, 10000));
    // The part file is made before the request; bytes in it show the answer has arrived.
    ASSERT_TRUE (waitFor ([&]
    {
        const auto parts = cache().findChildFiles (juce::File::findFiles, true, "part-*.zip");
        return ! parts.isEmpty() && parts[0].getSize() > 0 && parts[0].withFileExtension ("json").existsAsFile();
    }, 30000));

    const auto pid = display->processOf (window);
    ASSERT_GT (pid, 0);
    ASSERT_EQ (::kill (pid, signal), 0);

    const auto result = running.get();
    EXPECT_TRUE (result.exited) << "signal " << result.signal;
    EXPECT_EQ (result.exitCode, 128 + signal) << result.errorOutput;
    EXPECT_TRUE (points.reached ("shutdown")) << "the ordinary shutdown did not run to its end";
    EXPECT_FALSE (bundle (0).exists());

    // What arrived is kept with what it belongs to, for the next install to continue; no other download stays.
    juce::StringArray kept;
    for (const auto& f : cache().findChildFiles (juce::File::findFiles, true, "part-*"))
        kept.add (f.getFileName());
    kept.sort (false);
    EXPECT_EQ (kept.joinIntoString (" "), "part-" + product.id + ".json part-" + product.id + ".zip");
    EXPECT_TRUE (cache().findChildFiles (juce::File::findFiles, true, "download_temp*").isEmpty());
}

TEST_F (Desktop, TerminatedDuringAPlacementLetsItFinishWholeAndRecordsIt)
{
    const auto& product = products().getReference (0);
    const auto archive = test::zipOf (root / "work", [&] (const juce::File& content)
    {
        const auto b = content.getChildFile (product.name + ".vst3");
        test::writeFile (b.getChildFile ("Contents/Resources/marker.txt"), "big");
        const auto binary = b.getChildFile ("Contents/x86_64-linux/" + product.name + ".so");
        binary.getParentDirectory().createDirectory();
        juce::FileOutputStream out (binary);
        juce::MemoryBlock sharedObject;
        ASSERT_TRUE (test::loadingPlugin().loadFileAsData (sharedObject));
        out.write (sharedObject.getData(), sharedObject.getSize());

        // Padded after the shared object's end, which changes nothing in how it
        // loads, so that a placement cut short would show in the binary's size.
        const juce::HeapBlock<char> zeros (1 << 20, true);

        for (auto left = (size_t) (16 << 20) - sharedObject.getSize(); left > 0;)
        {
            const auto n = std::min (left, (size_t) 1 << 20);
            out.write (zeros.get(), n);
            left -= n;
        }
    });

    test::RunningService service;
    service.publish (product.id, platform::word(), "1.2.0", archive);

    ASSERT_TRUE (openDisplay ({})) << "Xvfb is needed";
    ASSERT_TRUE (points.hold ("placement"));
    const auto window = start (service.base());
    ASSERT_NE (window, 0ul);
    ASSERT_TRUE (waitFor ([&] { return cardButtonEnabled (window); }));
    const auto pid = display->processOf (window);
    ASSERT_GT (pid, 0);

    display->click (window, cardButtonX + 30, cardButtonY);

    // The placement is held once the staging folder beside the bundle is made,
    // and the signal comes then.
    ASSERT_TRUE (waitFor ([&] { return points.reached ("placement"); })) << keep (window, "placement");
    ASSERT_FALSE (vst3.findChildFiles (juce::File::findDirectories, false, "." + product.name + ".vst3.zav-new-*").isEmpty());
    ASSERT_EQ (::kill (pid, SIGTERM), 0);

    // The shutdown takes the window out of sight, then waits for the placement, which only then goes on.
    ASSERT_TRUE (display->noWindowTitled (title)) << "the signal was not taken";
    EXPECT_FALSE (points.reached ("shutdown"));
    ASSERT_TRUE (points.release ("placement"));

    const auto result = running.get();
    EXPECT_TRUE (result.exited) << "signal " << result.signal;
    EXPECT_EQ (result.exitCode, 128 + SIGTERM) << result.errorOutput;
    EXPECT_TRUE (points.reached ("shutdown"));

    // The placement ran to its end: the whole bundle, recorded; nothing half placed or left behind.
    EXPECT_EQ (bundle (0).getChildFile ("Contents/x86_64-linux/" + product.name + ".so").getSize(), 16 << 20);
    const auto record = juce::JSON::parse (vst3.getSiblingFile ("installed.json").loadFileAsString());
    EXPECT_EQ (record[juce::Identifier (product.id)].toString(), "1.2.0") << juce::JSON::toString (record);
    EXPECT_TRUE (vst3.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty());
    EXPECT_TRUE (cache().findChildFiles (juce::File::findFiles, true, "download_temp*").isEmpty());
    EXPECT_TRUE (cache().findChildFiles (juce::File::findDirectories, true, "ZAD-Azazozu-*").isEmpty());
}

TEST_F (Desktop, ClosedWhileTheServiceNameIsLookedUpEndsAtOnce)
{
    if (! test::canUseMountNamespace())
        GTEST_SKIP() << "needs root and a private mount namespace, to give the application a resolver of the test's own";

    // A name server that takes every question and never answers, and a
    // resolver setting that waits 30 s for it.
    struct DeafServer
    {
        int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ~DeafServer() { if (fd >= 0) ::close (fd); }
    } deaf;
    ASSERT_GE (deaf.fd, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (53);
    address.sin_addr.s_addr = ::inet_addr ("127.0.0.153");
    if (::bind (deaf.fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        GTEST_SKIP() << "127.0.0.153:53 is taken";

    const timeval wait { 0, 100 * 1000 };
    ::setsockopt (deaf.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof (wait));

    const auto resolver = root / "resolv.conf";
    test::writeFile (resolver, "nameserver 127.0.0.153\noptions timeout:30 attempts:1\n");

    ASSERT_TRUE (openDisplay ({})) << "Xvfb is needed";
    app.prefix = test::inMountNamespace ("mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", resolver.getFullPathName());
    app.prefix.addArray ({ "timeout", "180" });
    const auto window = start ("http://catalog.zav-deaf.test");
    ASSERT_NE (window, 0ul);

    // The catalog fetch and the update check each look the name up from a port of its own.
    std::set<int> asking;
    ASSERT_TRUE (waitFor ([&]
    {
        char question[512];
        sockaddr_in from {};
        socklen_t size = sizeof (from);

        if (::recvfrom (deaf.fd, question, sizeof (question), 0, reinterpret_cast<sockaddr*> (&from), &size) > 0)
            asking.insert (ntohs (from.sin_port));

        return asking.size() >= 2;
    })) << "the lookups never reached the name server";

    const auto asked = juce::Time::getMillisecondCounter();
    display->requestClose (window);
    const auto result = running.get();
    const auto took = juce::Time::getMillisecondCounter() - asked;

    EXPECT_TRUE (result.exited && result.exitCode == 0) << result.errorOutput;
    EXPECT_LT (took, 10000u) << "the close waited for the name lookup";
}
