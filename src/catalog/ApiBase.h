#pragma once

#include <juce_core/juce_core.h>

/** The web service's base address: "ZAV_API" when set, used as it is, else the build's one. */
juce::String apiBase();

/** The maker's web site, which "Shop plug-ins" opens: the build's
    (buildSettings::webSite), or the web service's own address (which serves
    the shop page) when that is empty. */
juce::String webSiteBase();
