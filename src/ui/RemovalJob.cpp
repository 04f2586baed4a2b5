/*
 * Runs one removal on its own thread, working on copies held in members.
 */
#include "ui/RemovalJob.h"

#include "install/Installer.h"

RemovalJob::RemovalJob() : juce::Thread ("ZAV removal") {}

RemovalJob::~RemovalJob()
{
    // run() uses product and onDone, so it must end before they are destroyed.
    waitUntilDone();
}

bool RemovalJob::start (const Product& p, std::function<void (bool, juce::String)> done)
{
    // Comes first, because run() may still be reading both members.
    if (isThreadRunning())
        return false;

    product = p;
    onDone = std::move (done);
    return startThread();
}

bool RemovalJob::isRunning() const
{
    return isThreadRunning();
}

void RemovalJob::waitUntilDone()
{
    waitForThreadToExit (-1);
}

void RemovalJob::run()
{
    juce::String error;
    const auto ok = Installer::remove (product, error);

    if (onDone)
        onDone (ok, error);
}
