/*
 * Resolves both addresses through fallbacks: with no web site built in, ZAV_API also decides where
 * the site is.
 */
#include "catalog/ApiBase.h"

#include "app/BuildSettings.h"

juce::String apiBase()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable ("ZAV_API", {});
    return configured.isNotEmpty() ? configured : buildSettings::apiBase();
}

juce::String webSiteBase()
{
    const auto configured = buildSettings::webSite();
    return configured.isNotEmpty() ? configured : apiBase();
}
