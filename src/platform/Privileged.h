#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What needs the administrator's rights, as operations rather than script
// text. Each runs on the calling thread, blocks until it has ended (the
// password prompt included) and asks for the password at most once. On
// failure `error` holds one sentence for the user; a dismissed prompt gives
// the cancel sentence.
namespace platform
{
    /** An unpacked bundle folder, checked by the caller, and where it goes. */
    struct BundleMove
    {
        juce::File source, destination;
    };

    /** Puts each bundle in place in the system plug-in folders, replacing an
        earlier copy in one step, owned by the administrator. */
    bool placeBundles (const std::vector<BundleMove>& bundles, juce::String& error);

    /** Deletes these bundles from the system plug-in folders; a missing one is no failure. */
    bool removeBundles (const juce::Array<juce::File>& bundles, juce::String& error);

    /** Replaces the application folder `app`, which the user may not change,
        with `newApp` (checked by the caller) in one step. */
    bool replaceApplication (const juce::File& newApp, const juce::File& app, juce::String& error);
}
