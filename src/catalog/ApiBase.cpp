#include "catalog/ApiBase.h"

juce::String apiBase()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("ZAV_API", {});
    return configured.isNotEmpty() ? configured : juce::String (ZAV_DEFAULT_API_BASE);
}

juce::String webSiteBase()
{
    const juce::String configured (ZAV_WEB_SITE);
    return configured.isNotEmpty() ? configured : apiBase();
}
