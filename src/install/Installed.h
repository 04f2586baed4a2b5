#pragma once

#include "catalog/Product.h"

/** Where products are installed and which versions are recorded.
    "ZAV_VST3_DIR" redirects everything into a folder of the caller's choice. */
struct Installed
{
    static juce::File vst3Dir();

    /** Invalid where the system has no Audio Unit folder and nothing is redirected. */
    static juce::File auDir();

    static juce::File bundle (const Product& product);

    /** Where the product's Audio Unit bundle goes; invalid when auDir() is. */
    static juce::File auBundle (const Product& product);
    static juce::File legacyBundle (const Product& product);

    /** Invalid where the system has no per-user Audio Unit folder. */
    static juce::File legacyAu (const Product& product);

    /** "" (not installed), "?" (installed, no version recorded), "old" (only
        a per-user copy) or the recorded version. */
    static juce::String version (const juce::String& id);

    /** Records the version, or removes the product's entry when it is empty.
        False, with a sentence in `error` and the old record kept whole, when
        the record cannot be written. */
    static bool set (const juce::String& id, const juce::String& version, juce::String& error);
};

/** The installed-state file, installed.json. */
juce::File stateFile();

/** True when the targets are the system-wide folders, changed through the privileged runner. */
bool useAdmin();
