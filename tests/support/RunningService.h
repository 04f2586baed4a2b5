#pragma once

#include "Service.h"
#include "support/TempFolder.h"

namespace test
{
    /** The real web service on a free loopback port, serving a release folder of the test's own. */
    struct RunningService
    {
        TempFolder releases { "zav-releases" };
        Service service { releases.path() };
        int port = 0;

        RunningService();

        juce::String base() const { return "http://127.0.0.1:" + juce::String (port); }

        /** Copies an archive in as a release, the way the maker publishes one. */
        juce::File publish (const juce::String& productId, const juce::String& platform,
                            const juce::String& version, const juce::File& archive);
    };
}
