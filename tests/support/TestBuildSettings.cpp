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
juce::String updatePublicKey() { return "YPD7Qap1F8LfA4gAvvfnlyKwy2n3VwnxNLad8wUkN6o="; }
}
