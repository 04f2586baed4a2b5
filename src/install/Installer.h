#pragma once

#include "catalog/Product.h"

/** Installs and removes products. */
class Installer
{
public:
    /** Places the product's bundles from an installer archive already on disk:
        a top-level name + ".vst3" folder (required) and name + ".component"
        (optional). Blocks until done; on failure `error` holds a sentence for
        the user, on success it is left as it was. Records no version. */
    static bool placeFromZip (const juce::File& zip, const Product& product, juce::String& error);

    /** Deletes the product's bundles and its installed-state entry. */
    static bool remove (const Product& product, juce::String& error);
};

/** The shell fragment that deletes the product's per-user copies; it ends in "; ". */
juce::String legacyCleanup (const Product& product);
