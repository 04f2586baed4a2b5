/*
 * Runs one callable at a time on a JUCE thread.
 */
#include "ui/StepJob.h"

StepJob::StepJob() : juce::Thread ("ZAV step") {}

StepJob::~StepJob()
{
    waitUntilDone();
}

bool StepJob::start (std::function<void()> s)
{
    if (isThreadRunning())
        return false;

    // Written only while the thread is stopped, because run() reads it unlocked.
    step = std::move (s);
    return startThread();
}

void StepJob::waitUntilDone()
{
    waitForThreadToExit (-1);
}

void StepJob::run()
{
    step();
}
