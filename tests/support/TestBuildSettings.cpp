#include "app/BuildSettings.h"

// The tests' own settings, linked into the test program and the test build of
// the application instead of the build's: whatever a build is configured
// with, a test reaches only the servers it starts and checks updates against
// the key pair of tests/support/update-key.pem.
namespace buildSettings
{
// Nothing listens on port 1 of loopback: a test that names no server of its
// own fails to connect rather than reaching anyone's site.
juce::String apiBase()         { return "http://127.0.0.1:1"; }
juce::String webSite()         { return {}; }
juce::String webSiteName()     { return "rezevira.test"; }
juce::String updatePublicKey() { return ZAV_TEST_PUBLIC_KEY; }

// With ZAV_TEST_POINTS naming a folder, reaching POINT leaves POINT.reached
// there, and the step waits while POINT.hold lies there (two minutes at most,
// so that a failed test never leaves a process behind for good).
void reached (const char* point)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ZAV_TEST_POINTS", {});

    if (folder.isEmpty())
        return;

    const juce::File points (folder);
    points.getChildFile (juce::String (point) + ".reached").create();
    const auto hold = points.getChildFile (juce::String (point) + ".hold");

    for (int waited = 0; hold.exists() && waited < 120000; waited += 10)
        juce::Thread::sleep (10);
}
}
