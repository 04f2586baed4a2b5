#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

/** The application's own update: the update manifest last fetched, and the
    state of a self-update under way. Message thread only; its background
    jobs reach it through posted calls guarded by `alive`. */
class SelfUpdate
{
public:
    SelfUpdate();
    ~SelfUpdate();

    /** Fetches the manifest in the background; a JSON object replaces the
        stored one. onDone (may be empty) then runs on the message thread,
        after a failed fetch too, unless this object has gone. */
    void check (std::function<void()> onDone);

    /** True when the manifest offers a version newer than the running one,
        with an address and a digest of 64 hexadecimal digits. */
    bool available() const;

    /** The version the manifest offers; empty without one. */
    juce::String latestVersion() const;

    juce::var manifest;

    /** Negative while no self-update runs, else its progress from 0 to 0.99. */
    double progress = -1.0;

    /** The sentence of the last failed self-update. */
    juce::String error;

    /** Cleared when the object goes; each background job holds its own reference. */
    const std::shared_ptr<std::atomic<bool>> alive;

private:
    /** The manifest's entry for this system, or void. */
    juce::var entry() const;
};

/** Where the manifest is fetched: "ZAV_CONNECT_MANIFEST" whenever it is set
    (even empty), else the web site's "/downloads/connect.json". */
juce::String manifestAddress();
