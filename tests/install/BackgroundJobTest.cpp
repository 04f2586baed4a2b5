#include "install/BackgroundJob.h"
#include "support/ThreadLimit.h"

#include <gtest/gtest.h>

TEST (BackgroundJob, RunsOneWorkAtATimeAndTheNextAsSoonAsTheLastHasEnded)
{
    BackgroundJob job ("ZAV test job");
    juce::WaitableEvent began, release;

    ASSERT_TRUE (job.start ([&] { began.signal(); release.wait (20000); }));
    ASSERT_TRUE (began.wait (20000));
    bool ranTwice = false;
    EXPECT_FALSE (job.start ([&] { ranTwice = true; })) << "a second work while the first runs";
    release.signal();
    job.waitUntilDone();
    EXPECT_FALSE (ranTwice);

    // The owner hears of the end from the work's last step, while its thread
    // is still on the way out: the next start must not be refused for that.
    for (int i = 0; i < 200; ++i)
    {
        juce::WaitableEvent reported;
        ASSERT_TRUE (job.start ([&] { reported.signal(); })) << "start " << i;
        ASSERT_TRUE (reported.wait (20000));
    }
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
    EXPECT_EQ (test::threadsOfThisProcess(), before);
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
