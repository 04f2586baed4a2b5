/*
 * Puts BackgroundJob through three situations: twenty works started back to back by one owner, a
 * job destroyed while its work still runs, and a start made while no new thread can be had. The
 * works report through flags and events captured by reference, so each test first waits for the
 * work, by event, by waitUntilDone or by the job's destructor, and reads the flags after that.
 */
#include "install/BackgroundJob.h"
#include "support/ThreadLimit.h"

#include <gtest/gtest.h>

TEST (BackgroundJob, TheNextWorkStartsAsSoonAsTheLastHasReported)
{
    // The owner hears of the end from the work's last step, while its thread
    // is still on the way out (here: slowly letting go of what the work
    // held). The next start must neither be refused for that nor overlap it.
    struct LetGoSlowly
    {
        // Shared, so that the flag outlives this object: the loop copies the pointer and can still
        // read it after the destructor has run.
        std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>> (false);
        ~LetGoSlowly()
        {
            juce::Thread::sleep (20);
            *gone = true;
        }
    };

    BackgroundJob job ("ZAV test job");
    std::shared_ptr<std::atomic<bool>> lastGone;

    for (int i = 0; i < 20; ++i)
    {
        juce::WaitableEvent reported;
        auto held = std::make_shared<LetGoSlowly>();
        const auto gone = held->gone;
        bool overlapped = false;

        // On the first start previous is null and nothing is compared; from the second on it is
        // the flag of the work before.
        ASSERT_TRUE (job.start ([&, held = std::move (held), previous = lastGone]
        {
            overlapped = previous != nullptr && ! *previous;
            reported.signal();
        })) << "start " << i;

        ASSERT_TRUE (reported.wait (20000));
        EXPECT_FALSE (overlapped) << "start " << i << " ran while the last work's thread was still on its way out";
        lastGone = gone;
    }

    job.waitUntilDone();
    EXPECT_TRUE (*lastGone);
}

TEST (BackgroundJob, GoingAsksTheWorkToStopAndWaitsUntilItHasEnded)
{
    const auto before = test::threadsOfThisProcess();
    std::atomic<bool> ended { false };
    juce::WaitableEvent began;

    {
        BackgroundJob job ("ZAV test job");
        ASSERT_TRUE (job.start ([&]
        {
            began.signal();

            while (! juce::Thread::currentThreadShouldExit())
                juce::Thread::sleep (5);

            // These 100 ms after the stop request would leave ended false below if the destructor
            // merely asked and did not wait.
            juce::Thread::sleep (100);
            ended = true;
        }));
        ASSERT_TRUE (began.wait (20000));
    }

    EXPECT_TRUE (ended);
    EXPECT_TRUE (test::threadsSettleAt (before)) << test::threadsOfThisProcess() << " threads, " << before << " before";
}

TEST (BackgroundJob, AThreadThatCannotStartLeavesTheJobReady)
{
    BackgroundJob job ("ZAV test job");
    bool ran = false;

    {
        test::NoNewThreads noThreads;

        if (! noThreads.holds())
            GTEST_SKIP() << "this system starts threads whatever stack they ask for";

        EXPECT_FALSE (job.start ([&] { ran = true; }));
    }

    EXPECT_FALSE (ran);
    ASSERT_TRUE (job.start ([&] { ran = true; }));
    job.waitUntilDone();
    EXPECT_TRUE (ran);
}
