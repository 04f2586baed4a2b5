/*
 * Checks that the service still answers an ordinary client while 64 other connections each hold an
 * unfinished request open. A background thread feeds those connections one byte per round and
 * reports its progress under a mutex. The test waits for that progress before it starts the fast
 * client, so the slow requests are already under way by then. The number of live connections is
 * checked before and after, so a service that passed by dropping the slow clients would fail too.
 */
#include "catalog/Product.h"
#include "install/Sha256.h"
#include "support/RawConnection.h"
#include "support/RunningService.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <thread>

namespace
{
    /** Connections that send a request one byte at a time, a byte on each
        connection every fifth of a second: never silent long enough for the
        service's read time-out, never finished while the test runs. */
    class Dribblers
    {
    public:
        Dribblers (int port, int count)
        {
            // All connections exist before the thread starts, because dribble() walks the vector
            // without taking the lock.
            for (int i = 0; i < count; ++i)
                connections.push_back (std::make_unique<test::RawConnection> (port));

            thread = std::thread ([this] { dribble(); });
        }

        ~Dribblers()
        {
            {
                // Set under the lock, so that dribble() cannot test the flag, miss the
                // notification and then sleep out its whole pause.
                const std::lock_guard<std::mutex> guard (lock);
                stopping = true;
            }
            wake.notify_all();
            thread.join();
        }

        /** How many connections are open and have taken every byte sent so far. */
        int alive() const { return open.load(); }

        /** Waits until each connection has sent `bytes` bytes (bounded). */
        void waitForBytes (size_t bytes)
        {
            // Also returns after 30 seconds or on stopping without saying so, which is why the
            // caller checks alive() afterwards.
            std::unique_lock<std::mutex> guard (lock);
            wake.wait_for (guard, std::chrono::seconds (30), [&] { return sent >= bytes || stopping; });
        }

    private:
        void dribble()
        {
            // At five bytes a second the 4000 bytes of padding alone take 800 seconds, so the
            // blank line that ends the head is not reached during the test.
            const std::string request = "GET /v1/catalog?platform=linux HTTP/1.1\r\nHost: zav\r\nX-Padding: "
                                        + std::string (4000, 'a') + "\r\n\r\n";

            for (size_t at = 0; at < request.size(); ++at)
            {
                int stillOpen = 0;

                // A connection that is closed or refuses its byte stays in the vector and simply
                // does not count in this round.
                for (auto& c : connections)
                    stillOpen += c->isConnected() && c->send (request.substr (at, 1)) ? 1 : 0;

                std::unique_lock<std::mutex> guard (lock);
                // The count is stored before `sent` moves on, both under the lock, so whoever has
                // waited for byte 3 reads the count of round 3 or a later one.
                open = stillOpen;
                sent = at + 1;
                wake.notify_all();

                // This wait is both the pause between bytes and the way out: the destructor's
                // notification ends it at once.
                if (wake.wait_for (guard, std::chrono::milliseconds (200), [this] { return stopping; }))
                    return;
            }
        }

        std::vector<std::unique_ptr<test::RawConnection>> connections;
        std::mutex lock;
        std::condition_variable wake;
        bool stopping = false;
        size_t sent = 0;
        std::atomic<int> open { 0 };
        std::thread thread;
    };
}

TEST (SlowClients, AFastClientGetsCatalogAndDownloadWhile64SlowConnectionsAreOpen)
{
    test::RunningService running;
    const auto& product = products().getReference (0);
    test::TempFolder work;
    test::writeNoise (work / "build.zip", (size_t) 2 << 20, 3);
    juce::MemoryBlock data;
    ASSERT_TRUE ((work / "build.zip").loadFileAsData (data));
    running.publish (product.id, "linux", "1.4.0", work / "build.zip");

    Dribblers slow (running.port, 64);
    // The third byte goes out after two pauses, about 0.4 seconds after the first.
    slow.waitForBytes (3);
    ASSERT_EQ (slow.alive(), 64);

    // Generous limits, so that only a client left waiting behind the slow ones fails.
    httplib::Client fast ("127.0.0.1", running.port);
    fast.set_connection_timeout (10);
    fast.set_read_timeout (10);

    const auto catalog = fast.Get ("/v1/catalog?platform=linux");
    ASSERT_TRUE (catalog) << httplib::to_string (catalog.error());
    EXPECT_EQ (catalog->status, 200);
    const auto list = juce::JSON::parse (juce::String (catalog->body))["products"];
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0]["version"].toString(), "1.4.0");

    const auto archive = fast.Post ("/v1/download", "{\"product\": \"" + product.id.toStdString() + "\", \"platform\": \"linux\"}",
                                    "application/json");
    ASSERT_TRUE (archive) << httplib::to_string (archive.error());
    EXPECT_EQ (archive->status, 200);
    EXPECT_EQ (juce::String (archive->get_header_value ("X-ZAV-SHA256")), sha256OfFile (work / "build.zip"));
    // The sizes are compared first, so that memcmp never reads past the shorter block.
    EXPECT_TRUE (archive->body.size() == data.getSize() && std::memcmp (archive->body.data(), data.getData(), data.getSize()) == 0);

    EXPECT_EQ (slow.alive(), 64) << "the slow connections stay open throughout";
}
