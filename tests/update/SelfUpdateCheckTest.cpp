#include "platform/Locations.h"
#include "support/FaultServer.h"
#include "support/PanelProbe.h"
#include "support/TempFolder.h"
#include "support/ThreadLimit.h"
#include "update/SelfUpdate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
const std::string digest (64, 'a');

juce::var manifestWith (const juce::String& version, const juce::String& url = "http://127.0.0.1:1/x.zip",
                        const juce::String& sha256 = digest)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("url", url);
    entry->setProperty ("version", version);
    entry->setProperty ("sha256", sha256);
    auto* root = new juce::DynamicObject();
    root->setProperty (juce::Identifier (platform::word()), juce::var (entry));
    return juce::var (root);
}

// Runs one check against the address and waits for its completion.
bool checkOnce (SelfUpdate& update)
{
    bool done = false;
    update.check ([&] { done = true; });
    return test::pumpUntil ([&] { return done; }, 20000);
}

// The manifest as a build without a key reads it; with a key the offer comes
// from the signed metadata (SignedCatalogTest).
struct ManifestOnly : SelfUpdate
{
    ManifestOnly() { publicKey = {}; }
};

struct ManifestCheck : ::testing::Test
{
    test::ScopedEnvironment env;
    test::TempFolder folder { "zav-manifest" };
};
}

TEST (SelfUpdateOffer, NewerVersionsWithAnAddressAndADigestAreOffered)
{
    struct Case { const char* version; bool offered; };
    const Case versions[] = {
        { "0.1.4", false }, { "0.1.5", true }, { "0.2", true }, { "1", true }, { "0.1.4.1", true },
        { "0.1.3", false }, { "0.0.9", false }, { "0.1", false }, { "0.1.10", true }, { "0.1.04", false },
        { "0.1.4.0", false }, { "0.1.4.", false }, { "0.2-beta", true }, { "v1.0", false }, { "", false },
        { "0.1.2024061112", true },
    };

    ASSERT_EQ (juce::String (ZAV_APP_VERSION), "0.1.4");

    for (const auto& c : versions)
    {
        SelfUpdate update;
        update.manifest = manifestWith (c.version);
        EXPECT_EQ (update.available(), c.offered) << c.version;
        EXPECT_EQ (update.latestVersion(), juce::String (c.version));
    }

    SelfUpdate update;
    update.manifest = manifestWith ("0.2", "");
    EXPECT_FALSE (update.available()) << "no address";
    for (auto url : { "file:///etc/passwd", "gopher://127.0.0.1:6379/_SET", "ftp://x/y.zip" })
    {
        update.manifest = manifestWith ("0.2", url);
        EXPECT_FALSE (update.available()) << url << ": only HTTP is ever fetched";
    }

    update.manifest = manifestWith ("0.2", "http://x/y.zip");
    update.installedVersion = "0.2";
    EXPECT_FALSE (update.available()) << "the version just put in place";
    update.installedVersion.clear();

    update.manifest = manifestWith ("0.2", "http://x/y.zip", "abc");
    EXPECT_FALSE (update.available()) << "a digest that is not 64 hexadecimal digits";
    update.manifest = manifestWith ("0.2", "http://x/y.zip", juce::String (digest).toUpperCase());
    EXPECT_TRUE (update.available()) << "digits in either case";
    update.manifest = juce::JSON::parse ("{\"" + platform::word() + "\": \"0.2\"}");
    EXPECT_FALSE (update.available()) << "an entry that is no object";
    EXPECT_EQ (update.latestVersion(), "");
    update.manifest = juce::JSON::parse ("{\"" + platform::word() + "\": [\"0.2\"]}");
    EXPECT_FALSE (update.available()) << "an entry that is an array";
}

TEST_F (ManifestCheck, StoresOnlyAJsonObjectAnsweredWithStatus200OrFromAFile)
{
    const auto good = juce::JSON::toString (manifestWith ("0.2")).toStdString();

    {
        test::FaultServer server (test::FaultServer::answer (200, { "Content-Type: application/json" }, good));
        env.set ("ZAV_CONNECT_MANIFEST", server.base() + "/downloads/connect.json");
        ManifestOnly update;
        ASSERT_TRUE (checkOnce (update));
        EXPECT_TRUE (update.available());
        ASSERT_FALSE (server.requestLines().empty());
        EXPECT_EQ (server.requestLines()[0], "GET /downloads/connect.json HTTP/1.1");
    }

    // Kept when a later answer is a 404 with JSON, an array, or nothing at all.
    ManifestOnly update;
    update.manifest = manifestWith ("0.3");

    for (auto answer : { test::FaultServer::answer (404, {}, juce::JSON::toString (manifestWith ("0.9")).toStdString()),
                         test::FaultServer::answer (200, {}, "[1, 2]"),
                         test::FaultServer::answer (200, {}, "not json") })
    {
        test::FaultServer server (answer);
        env.set ("ZAV_CONNECT_MANIFEST", server.base() + "/downloads/connect.json");
        ASSERT_TRUE (checkOnce (update));
        EXPECT_EQ (update.latestVersion(), "0.3");
    }

    // A file address has no status and counts.
    const auto file = folder / "connect.json";
    test::writeFile (file, juce::JSON::toString (manifestWith ("0.5")));
    env.set ("ZAV_CONNECT_MANIFEST", juce::URL (file).toString (false));
    ASSERT_TRUE (checkOnce (update));
    EXPECT_EQ (update.latestVersion(), "0.5");

    // What no regular file is fails at once, even a named pipe nobody writes
    // to, whose opening would otherwise hold the check, and its owner's end.
    const auto pipe = folder / "connect-pipe";
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    for (const auto& address : { juce::URL (pipe).toString (false), juce::URL (folder.path()).toString (false),
                                 juce::URL (folder / "missing.json").toString (false) })
    {
        env.set ("ZAV_CONNECT_MANIFEST", address);
        ASSERT_TRUE (checkOnce (update)) << address;
        EXPECT_EQ (update.latestVersion(), "0.5") << address;
    }

    // Set but empty: used as it is, and fails.
    env.set ("ZAV_CONNECT_MANIFEST", "");
    EXPECT_EQ (manifestAddress(), "");
    ASSERT_TRUE (checkOnce (update));
    EXPECT_EQ (update.latestVersion(), "0.5");
}

TEST_F (ManifestCheck, OneCheckAtATimeAndAGoneOwnerStopsItAtOnceAndHearsNothing)
{
    const auto good = juce::JSON::toString (manifestWith ("0.2")).toStdString();
    test::FaultServer server (test::FaultServer::answer (200, {}, good));
    env.set ("ZAV_CONNECT_MANIFEST", server.base());

    int completions = 0;
    {
        ManifestOnly update;
        ASSERT_TRUE (update.check ([&] { ++completions; }));
        EXPECT_FALSE (update.check ([&] { completions += 10; })) << "a second check while one runs";
        ASSERT_TRUE (test::pumpUntil ([&] { return completions == 1; }, 20000));
        ASSERT_TRUE (update.check ([&] { ++completions; })) << "the next one once it has reported";
        ASSERT_TRUE (test::pumpUntil ([&] { return completions == 2; }, 20000));
    }

    // The owner goes while the server holds the answer back: the fetch is
    // given up and its thread ended before the owner is gone, long before the
    // server would answer. A failed fetch reports too, and stores nothing, so
    // a missing guard shows as the call alone.
    juce::WaitableEvent asked, answer;
    std::atomic<bool> released { false };
    test::FaultServer held ([&] (const std::string&)
    {
        asked.signal();
        answer.wait (30000);
        released = true;
        return test::FaultServer::Reply { test::FaultServer::answer (404, {}, "gone") };
    });
    env.set ("ZAV_CONNECT_MANIFEST", held.base());

    bool ran = false;
    std::shared_ptr<std::atomic<bool>> flag;
    const auto threads = test::threadsOfThisProcess();
    {
        ManifestOnly update;
        flag = update.alive;
        update.check ([&] { ran = true; });
        ASSERT_TRUE (asked.wait (20000));
    }
    EXPECT_TRUE (test::threadsSettleAt (threads)) << "the fetch's thread outlived its owner";
    EXPECT_FALSE (released) << "the owner waited for the server's answer";
    answer.signal();

    // The report, posted before the thread ended, holds the flag until it has
    // been delivered: then only this copy is left.
    ASSERT_TRUE (test::pumpUntil ([&] { return flag.use_count() == 1; }, 20000));
    EXPECT_FALSE (ran);
}
