#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Runs one step that may wait for an administrator password (a removal, a
    roll back) off the message thread, so that the window stays live
    meanwhile. One step at a time. The owner waits for it to end before it
    goes, so that a step is never cut off halfway. */
class StepJob : private juce::Thread
{
public:
    StepJob();
    ~StepJob() override;

    /** Starts the step on this job's thread; it reports its own result. False
        when a step runs already or the thread could not be started; the step
        did not run then. */
    bool start (std::function<void()> step);

    /** Blocks until the step under way, if any, has finished. */
    void waitUntilDone();

private:
    void run() override;

    std::function<void()> step;
};
