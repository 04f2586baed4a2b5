#pragma once

#include <juce_core/juce_core.h>

/** The web service's base address: "ZAV_API" when set, used as it is, else the built-in one. */
juce::String apiBase();

/** The maker's web site, which "Shop plug-ins" opens: the build setting
    ZAV_WEB_SITE, or the web service's own address (which serves the shop
    page) when that setting is empty. */
juce::String webSiteBase();
