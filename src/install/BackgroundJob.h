#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** One piece of work at a time on a thread of its own, for work that reports
    back through posted calls: a catalog fetch, the update check and download,
    a removal or a roll back that may wait for a password. The job waits for
    its work when it goes, so no work runs on after the objects it reports to
    have gone, nor while the program's statics are torn down (which takes the
    process down). */
class BackgroundJob : private juce::Thread
{
public:
    explicit BackgroundJob (const juce::String& name);

    /** Asks the work to stop, then waits for it to end. */
    ~BackgroundJob() override;

    /** Starts the work on this job's thread; it reports its own result. The
        owner starts work only once the work before has reported, as it keeps
        its own state of what runs; a thread still on its way out after its
        report is waited for (a matter of microseconds). False when no thread
        could be started; the work did not run then. */
    bool start (std::function<void()> work);

    /** Asks the work under way to stop: juce::Thread::currentThreadShouldExit()
        turns true inside it. Work that must not be cut off (a removal) simply
        never asks. */
    void askToStop();

    /** Blocks until the work under way, if any, has ended. */
    void waitUntilDone();

private:
    void run() override;

    std::function<void()> work;
};
