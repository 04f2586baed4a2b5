#pragma once

#include <juce_core/juce_core.h>

/** The settings a build is made with (the CMake cache values of the same
    names). The core library only declares them: the application defines
    them from the build, the tests with values of their own, so that no
    build setting changes what a test sees or where it connects. */
namespace buildSettings
{
    /** The web service's address when "ZAV_API" is not set (ZAV_DEFAULT_API_BASE). */
    juce::String apiBase();

    /** The maker's web site (ZAV_WEB_SITE); empty means the web service's own address. */
    juce::String webSite();

    /** The web site as failure sentences name it (ZAV_WEB_SITE_NAME). */
    juce::String webSiteName();

    /** The key self-updates must be signed with, as base64 (ZAV_UPDATE_PUBLIC_KEY); empty: none. */
    juce::String updatePublicKey();

    /** Marks a named point of a long step ("placement": a bundle's staging
        folder is made; "update-checks": an update's image has arrived and its
        checks begin; "shutdown": the ordinary shutdown has ended). The
        application's build does nothing here; the tests' build records the
        point and can hold the step there, so that a test acts at a known
        moment instead of racing the machine's speed. */
    void reached (const char* point);
}
