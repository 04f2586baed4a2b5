#include "install/BackgroundJob.h"

BackgroundJob::BackgroundJob (const juce::String& name) : juce::Thread (name) {}

BackgroundJob::~BackgroundJob()
{
    askToStop();
    waitUntilDone();
}

bool BackgroundJob::start (std::function<void()> w)
{
    if (working)
        return false;

    // Work that has reported its end may still be leaving its thread; the
    // owner already takes it as done, so the next start must not fail on it.
    waitUntilDone();

    work = std::move (w);
    working = true;

    if (startThread())
        return true;

    working = false;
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
    working = false;
}
