#pragma once

#include "ReleaseStore.h"

/** The shop page at the site base: every product with its tagline and its newest releases. */
juce::String shopPage (const ReleaseStore& store);
