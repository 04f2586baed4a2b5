#pragma once

#include "catalog/Product.h"

class KeptArchives;

/** Puts the product back to the version installed before the current one:
    an install from its kept archive (digest checked again, then placed with
    every check of an install), recorded in installed.json, after which that
    archive is the current one. Blocks until done. On success `version` is
    the version now installed; on failure `error` holds a sentence for the
    user, and when the kept archive is missing or changed nothing is
    changed. */
bool rollBack (const Product& product, KeptArchives& kept, juce::String& version, juce::String& error);
