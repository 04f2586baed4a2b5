#include "catalog/Product.h"
#include "install/Installer.h"
#include "install/MacAdmin.h"
#include "platform/FolderLock.h"
#include "support/AppRunner.h"
#include "support/HeldFolder.h"
#include "support/Namespace.h"
#include "support/TempFolder.h"
#include "support/TestPoints.h"
#include "support/ZipMaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <unistd.h>

// Two users placing the same plug-in into one shared folder at the same
// moment, each with the real binary: afterwards a whole bundle is in place,
// and no run reports success for anything less.
namespace
{
constexpr int manyFiles = 150;

struct ConcurrentPlacement : ::testing::Test
{
    test::TempFolder root { "zav-race" };
    const Product& product = products().getReference (0);
    juce::File installers[2];

    void SetUp() override
    {
        if (! test::haveZipTool())
            GTEST_SKIP() << "the zip tool is needed to make archives";

        // Many files make each copy, swap and deletion take long enough to overlap.
        for (int i = 0; i < 2; ++i)
        {
            const juce::String marker = i == 0 ? "a" : "b";
            installers[i] = test::zipOf (root.path(), [&] (const juce::File& content)
            {
                const auto bundle = content.getChildFile (product.name + ".vst3");
                test::makeBundle (bundle, marker);
                for (int f = 0; f < manyFiles; ++f)
                    test::writeFile (bundle.getChildFile ("Contents/Resources/many/" + juce::String (f) + ".txt"), marker);
            });
        }
    }

    // The marker of the bundle when it is whole (every file there, all from
    // one installer, and its link), else a description of what is wrong.
    juce::String wholeBundle (const juce::File& bundle) const
    {
        const auto marker = test::binaryText (bundle.getChildFile (test::bundleBinary (product.name))).fromFirstOccurrenceOf ("binary ", false, false);

        if (marker != "a" && marker != "b")
            return "no binary";

        if (! bundle.getChildFile ("Contents/current").isSymbolicLink())
            return "no link";

        if (bundle.getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString() != "{\"marker\": \"" + marker + "\"}")
            return "resources of another installer";

        for (int f = 0; f < manyFiles; ++f)
            if (bundle.getChildFile ("Contents/Resources/many/" + juce::String (f) + ".txt").loadFileAsString() != marker)
                return "file " + juce::String (f) + " missing or of another installer";

        return marker;
    }
};
}

TEST_F (ConcurrentPlacement, TwoUsersPlacingIntoOneFolderLeaveAWholeBundle)
{
    const auto vst3 = root / "shared/VST3";
    test::AppRun runs[2];

    for (int i = 0; i < 2; ++i)
    {
        const auto own = root / ("user-" + juce::String (i));
        runs[i].environment = test::AppRun::ownUser (own.getChildFile ("home"), own);
        runs[i].environment.add ("ZAV_VST3_DIR=" + vst3.getFullPathName());
    }

    for (int attempt = 0; attempt < 30; ++attempt)
    {
        SCOPED_TRACE (attempt);
        platform::ProcessResult results[2];

        std::thread first ([&] { results[0] = runs[0].run ({ "--install-zip", installers[0].getFullPathName(), product.name }); });
        std::thread second ([&] { results[1] = runs[1].run ({ "--install-zip", installers[1].getFullPathName(), product.name }); });
        first.join();
        second.join();

        for (const auto& r : results)
            EXPECT_EQ (r.output, "OK \n") << r.errorOutput;

        const auto state = wholeBundle (vst3.getChildFile (product.name + ".vst3"));
        EXPECT_TRUE (state == "a" || state == "b") << state;
        EXPECT_TRUE (vst3.findChildFiles (juce::File::findFilesAndDirectories, false, ".*").isEmpty()) << "no staging copy is left";

        if (HasFailure())
            break;
    }
}

TEST_F (ConcurrentPlacement, TwoRootRunsPlacingIntoTheSystemFolderLeaveAWholeBundle)
{
    if (! test::canUseMountNamespace())
        GTEST_SKIP() << "needs root and a private mount namespace (unshare --mount), so that /usr/local/lib can be replaced by a temporary folder";

    // Both runs go through the privileged script (as root, without a prompt),
    // in one private namespace where a temporary folder stands in for /usr/local/lib.
    const auto systemLib = root / "usr-local-lib";
    systemLib.createDirectory();
    const auto q = [] (const juce::File& f) { return MacAdmin::q (f.getFullPathName()); };

    juce::String users;
    for (int i = 0; i < 2; ++i)
    {
        const auto own = root / ("user-" + juce::String (i));
        own.getChildFile ("home").createDirectory();
        users << "run" << i << "() { env -u ZAV_VST3_DIR -u ZAV_ADMIN_TEST -u ZAV_UNPACK_LIMIT_MB HOME=" << q (own.getChildFile ("home"))
              << " XDG_CONFIG_HOME=" << q (own.getChildFile ("config")) << " XDG_CACHE_HOME=" << q (own.getChildFile ("cache"))
              << " " << q (test::appBinary()) << " --install-zip " << q (installers[i]) << " " << MacAdmin::q (product.name)
              << " > " << q (own.getChildFile ("said")) << " 2>&1; }; ";
    }

    // Each outcome is kept as a copy of the folder, looked at once the script has ended.
    const auto said = [&] (int i) { return q (root / ("user-" + juce::String (i) + "/said")); };
    const juce::String script = "mount --bind \"$0\" /usr/local/lib || exit 1; " + users
        + "for attempt in $(seq 1 30); do run0 & run1 & wait; "
          "echo \"$(tr '\\n' ' ' < " + said (0) + ")| $(tr '\\n' ' ' < " + said (1) + ")| $(ls -A /usr/local/lib/vst3 | grep -c '^\\.')\"; "
          "cp -a /usr/local/lib/vst3 " + q (root.path()) + "/placed-$attempt; done";

    const auto result = platform::runProcess (test::inMountNamespace (script, systemLib.getFullPathName()));

    for (int attempt = 1; attempt <= 30; ++attempt)
    {
        const auto state = wholeBundle ((root / ("placed-" + juce::String (attempt))).getChildFile (product.name + ".vst3"));
        EXPECT_TRUE (state == "a" || state == "b") << "attempt " << attempt << ": " << state;
    }

    juce::StringArray lines;
    lines.addLines (result.output.trim());
    EXPECT_EQ (lines.size(), 30) << result.output << result.errorOutput;
    for (auto& line : lines)
        EXPECT_EQ (line, "OK  | OK  | 0") << "each run's answer, then the hidden names left in the folder";
}

TEST_F (ConcurrentPlacement, APlacementWaitsWhileAnotherHoldsTheFolder)
{
    test::IsolatedUser user;
    const auto vst3 = root / "held/VST3";
    ASSERT_TRUE (vst3.createDirectory());
    user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());

    const auto released = root / "released.txt";
    const test::HeldFolder other (platform::FolderLock::lockFileFor (vst3), released, 2);
    ASSERT_TRUE (other.isHeld());

    juce::String error;
    EXPECT_TRUE (Installer::placeFromZip (installers[0], product, error)) << error;
    EXPECT_TRUE (released.existsAsFile()) << "it went on only once the other had let go";
    EXPECT_EQ (wholeBundle (vst3.getChildFile (product.name + ".vst3")), "a");
}

// Anyone who may read a user's plug-in folder may open it and flock it; that
// must not hold the user's placements up (here for 8 seconds; for good, were
// it a process that never lets go).
TEST_F (ConcurrentPlacement, AnotherUsersLockOnTheFolderHoldsNoPlacementUp)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hold the folder as another user (nobody)";

    test::IsolatedUser user;
    const auto vst3 = root / "read-by-others/VST3";
    ASSERT_TRUE (vst3.createDirectory());
    user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());

    const auto released = root / "released.txt";
    const test::HeldFolder other (vst3, released, 8, { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });
    ASSERT_TRUE (other.isHeld());

    juce::String error;
    EXPECT_TRUE (Installer::placeFromZip (installers[0], product, error)) << error;
    EXPECT_FALSE (released.existsAsFile()) << "it waited for the other user to let go";
    EXPECT_EQ (wholeBundle (vst3.getChildFile (product.name + ".vst3")), "a");
}

// Two placements of one user into one folder: the second waits until the
// first has put its bundle in place, then puts its own.
TEST_F (ConcurrentPlacement, TwoPlacementsOfOneUserTakeTurns)
{
    test::IsolatedUser user;
    const auto vst3 = root / "one-user/VST3";
    ASSERT_TRUE (vst3.createDirectory());
    user.env.set ("ZAV_VST3_DIR", vst3.getFullPathName());

    const test::TestPoints points { root / "points" };
    test::AppRun first;
    first.environment = test::AppRun::ownUser (user.home, user.root.path());
    first.environment.addArray ({ "ZAV_VST3_DIR=" + vst3.getFullPathName(), points.environment() });

    // The first is held once its staging folder beside the bundle is made, under the folder's lock.
    ASSERT_TRUE (points.hold ("placement"));
    auto firstRun = std::async (std::launch::async, [&] { return first.run ({ "--install-zip", installers[0].getFullPathName(), product.name }); });

    for (int waited = 0; ! points.reached ("placement") && waited < 60000; waited += 20)
        juce::Thread::sleep (20);

    ASSERT_TRUE (points.reached ("placement"));

    auto second = std::async (std::launch::async, [&]
    {
        juce::String error;
        return Installer::placeFromZip (installers[1], product, error) ? juce::String ("placed") : error;
    });

    EXPECT_EQ (second.wait_for (std::chrono::seconds (2)), std::future_status::timeout) << "the second went on while the first held the folder";
    ASSERT_TRUE (points.release ("placement"));

    EXPECT_EQ (firstRun.get().output, "OK \n");
    EXPECT_EQ (second.get(), "placed");
    EXPECT_EQ (wholeBundle (vst3.getChildFile (product.name + ".vst3")), "b") << "the second put its bundle in place last";
}
