#include "platform/mac/MainThreadHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <thread>

namespace
{
using namespace platform::mac;
using namespace std::chrono_literals;

/** Plays the main thread: it takes queued work while its run loop runs, and
    keeps it queued once the loop has stopped, as a quitting application does. */
class StandInMainThread
{
public:
    StandInMainThread() : thread ([this] { loop(); }) {}

    ~StandInMainThread()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            ending = true;
        }
        changed.notify_all();
        thread.join();
    }

    void post (std::function<void()> work)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            queue.push_back (std::move (work));
        }
        changed.notify_all();
    }

    bool isCurrent() const { return std::this_thread::get_id() == thread.get_id(); }

    void setRunLoop (bool running)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            loopRuns = running;
        }
        changed.notify_all();
    }

    /** Runs `work` on this thread, whether or not its loop takes queued work. */
    void runNow (std::function<void()> work)
    {
        // Must be called from another thread, one call at a time: the caller blocks here until the
        // loop has run the work, and there is only one slot for it. The wait also keeps the
        // captured references alive.
        std::promise<void> done;
        {
            const std::lock_guard<std::mutex> hold (lock);
            direct = [&] { work(); done.set_value(); };
        }
        changed.notify_all();
        done.get_future().wait();
    }

    MainThreadHandOver handOver { [this] (std::function<void()> w) { post (std::move (w)); },
                                  [this] { return isCurrent(); } };

private:
    void loop()
    {
        std::unique_lock<std::mutex> hold (lock);

        for (;;)
        {
            // Direct work wakes the thread even with the loop stopped; queued work stays where it
            // is until loopRuns is true again.
            changed.wait (hold, [this] { return ending || direct || (loopRuns && ! queue.empty()); });

            if (ending)
                return;

            auto work = direct ? std::exchange (direct, nullptr) : takeFirst();
            // The work runs unlocked because it may call back into this object: the case that
            // quits before the hand-over calls setRunLoop() from inside it, which takes the same
            // non-recursive mutex.
            hold.unlock();
            work();
            hold.lock();
        }
    }

    std::function<void()> takeFirst()
    {
        auto work = std::move (queue.front());
        queue.pop_front();
        return work;
    }

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> queue;
    std::function<void()> direct;
    bool loopRuns = true;
    bool ending = false;
    // Declared last, since members are built in this order and loop() uses the ones above as soon
    // as the thread starts.
    std::thread thread;
};

/** When the quit begins, as seen from a job thread that hands a step over. */
enum class QuitBegins { never, beforeTheHandOver, whileQueued, whileTheStepRuns };

struct HandOverCase
{
    const char* label;
    friend void PrintTo (const HandOverCase& c, std::ostream* os) { *os << c.label; }
    QuitBegins quit;
    bool stepRuns;
};

class MacMainThreadHandOver : public ::testing::TestWithParam<HandOverCase> {};

TEST_P (MacMainThreadHandOver, AJobThreadNeverWaitsForAMainThreadThatHasStopped)
{
    StandInMainThread main;
    std::atomic<bool> ranOnMain { false };
    std::promise<void> stepEntered, stepMayEnd;
    auto mayEnd = stepMayEnd.get_future().share();

    const std::function<void()> step = [&]
    {
        ranOnMain = main.isCurrent();
        // A promise takes one value only, so a second run of the step would throw here.
        stepEntered.set_value();
        if (GetParam().quit == QuitBegins::whileTheStepRuns)
            mayEnd.wait();
    };

    if (GetParam().quit == QuitBegins::beforeTheHandOver)
        main.runNow ([&] { main.handOver.close(); main.setRunLoop (false); });

    if (GetParam().quit == QuitBegins::whileQueued)
        main.setRunLoop (false);

    auto job = std::async (std::launch::async, [&] { return main.handOver.run (step); });

    if (GetParam().quit == QuitBegins::whileQueued)
    {
        EXPECT_EQ (job.wait_for (200ms), std::future_status::timeout) << "the step waits its turn";
        main.handOver.close();
    }

    if (GetParam().quit == QuitBegins::whileTheStepRuns)
    {
        // Closing before the step has been entered would test the queued case instead.
        stepEntered.get_future().wait();
        main.handOver.close();
        EXPECT_EQ (job.wait_for (200ms), std::future_status::timeout) << "a running step is waited for";
        stepMayEnd.set_value();
    }

    // The quit waits for the job thread, as the window's shutdown does.
    EXPECT_EQ (job.wait_for (10s), std::future_status::ready) << "the quit would wait for ever";

    // The main thread's loop may take queued work again during the shutdown:
    // a dropped step must still not run then.
    main.setRunLoop (true);
    EXPECT_EQ (job.get(), GetParam().stepRuns);
    main.runNow ([] {});
    // Direct work goes ahead of the queue, so the empty call before does not show the queue
    // drained; the pause gives the loop time to take a step that was left in it.
    std::this_thread::sleep_for (50ms);
    EXPECT_EQ (ranOnMain.load(), GetParam().stepRuns);
}

INSTANTIATE_TEST_SUITE_P (Cases, MacMainThreadHandOver, ::testing::Values (
    HandOverCase { "runs_on_the_main_thread", QuitBegins::never, true },
    HandOverCase { "quit_before_the_hand_over_asks_nobody", QuitBegins::beforeTheHandOver, false },
    HandOverCase { "quit_while_queued_stops_the_wait", QuitBegins::whileQueued, false },
    HandOverCase { "quit_while_the_dialog_is_up_waits_for_its_answer", QuitBegins::whileTheStepRuns, true }),
    [] (const auto& p) { return std::string (p.param.label); });

TEST (MacMainThreadHandOver, OnTheMainThreadRunsDirectlyUntilTheQuit)
{
    StandInMainThread main;
    main.setRunLoop (false);
    std::vector<bool> results;
    int runs = 0;
    const std::function<void()> step = [&] { ++runs; };

    main.runNow ([&]
    {
        // The loop is stopped, so a step that was queued instead of called directly would leave
        // run() waiting for ever.
        results.push_back (main.handOver.run (step));
        main.handOver.close();
        results.push_back (main.handOver.run (step));
    });

    EXPECT_EQ (results, (std::vector<bool> { true, false }));
    EXPECT_EQ (runs, 1);
}
}
