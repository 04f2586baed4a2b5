#include "app/BuildSettings.h"

// The application's own values, given by the build (src/CMakeLists.txt).
namespace buildSettings
{
juce::String apiBase()         { return ZAV_DEFAULT_API_BASE; }
juce::String webSite()         { return ZAV_WEB_SITE; }
juce::String webSiteName()     { return ZAV_WEB_SITE_NAME; }
juce::String updatePublicKey() { return ZAV_UPDATE_PUBLIC_KEY; }

// Only the tests' build watches these points.
void reached (const char*) {}
}
