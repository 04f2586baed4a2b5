/*
 * Hands one function at a time to a thread and joins it before reuse or destruction.
 */
#include "install/BackgroundJob.h"

BackgroundJob::BackgroundJob (const juce::String& name) : juce::Thread (name) {}

BackgroundJob::~BackgroundJob()
{
    askToStop();
    waitUntilDone();
}

bool BackgroundJob::start (std::function<void()> w)
{
    waitUntilDone();
    // Only after the wait, since run() uses and clears work without a lock.
    work = std::move (w);

    if (startThread())
        return true;

    work = nullptr;
    return false;
}

void BackgroundJob::askToStop()
{
    signalThreadShouldExit();
}

void BackgroundJob::waitUntilDone()
{
    waitForThreadToExit (-1);
}

void BackgroundJob::run()
{
    work();
    work = nullptr;
}
