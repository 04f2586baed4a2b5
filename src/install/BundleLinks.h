#pragma once

#include <juce_core/juce_core.h>

/** True when every symbolic link inside the bundle folder is relative and
    resolves, link by link, to a place inside the bundle, so that the placed
    copy can never lead out of its own folder. Links that stay inside are what
    real plug-in bundles use; anything else makes the bundle unsafe to place. */
bool bundleLinksStayInside (const juce::File& bundle);
