#pragma once

#include "catalog/Product.h"

#include <juce_core/juce_core.h>

#include <functional>

/** Removes one product off the message thread: the removal may wait for an
    administrator password, and the window must stay live meanwhile. The
    owner waits for it to end before it goes, so that a removal is never cut
    off halfway. */
class RemovalJob : private juce::Thread
{
public:
    RemovalJob();
    ~RemovalJob() override;

    /** Starts removing the product; onDone (ok, sentence) runs on this job's
        thread when it has finished. False when a removal runs already or the
        thread could not be started; nothing was removed then. */
    bool start (const Product& product, std::function<void (bool, juce::String)> onDone);

    bool isRunning() const;

    /** Blocks until the removal under way, if any, has finished. */
    void waitUntilDone();

private:
    void run() override;

    Product product;
    std::function<void (bool, juce::String)> onDone;
};
