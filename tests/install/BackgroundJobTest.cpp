#include "install/BackgroundJob.h"
#include "support/ThreadLimit.h"

#include <gtest/gtest.h>

TEST (BackgroundJob, TheNextWorkStartsAsSoonAsTheLastHasReported)
{
    // The owner hears of the end from the work's last step, while its thread
    // is still on the way out: the next start must neither be refused for
    // that nor overlap it.
    BackgroundJob job ("ZAV test job");
    std::atomic<int> running { 0 }, overlaps { 0 }, ran { 0 };

    for (int i = 0; i < 200; ++i)
    {
        juce::WaitableEvent reported;
        ASSERT_TRUE (job.start ([&]
        {
            if (++running > 1)
                ++overlaps;

            ++ran;
            --running;
            reported.signal();
        })) << "start " << i;
        ASSERT_TRUE (reported.wait (20000));
    }

    job.waitUntilDone();
    EXPECT_EQ (ran, 200);
    EXPECT_EQ (overlaps, 0);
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
