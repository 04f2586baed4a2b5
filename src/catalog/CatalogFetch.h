#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** Each product's catalog entry as the service sent it, keyed by product id. */
using RemoteCatalog = std::map<juce::String, juce::var>;

/** The sentence for a web service that cannot be reached or gives no usable answer. */
inline const char* const serviceUnreachable = "Couldn't reach REZ EVIRA. Check your internet connection.";

/** Asks the service for its catalog and blocks until the answer is in. Returns
    the parsed answer, or void when there is no connection, the status is not
    200, the body is not JSON, or the body is larger than 1 MB or not complete
    within 30 seconds, or when its juce::Thread is asked to exit. Safe on any
    thread. */
juce::var fetchCatalog (const juce::String& apiBaseUrl);

/** Stores every entry of the answer's "products" array under its "id",
    replacing earlier entries and keeping the others. False, and nothing
    changed, when the answer has no "products" array. */
bool mergeCatalog (const juce::var& answer, RemoteCatalog& catalog);
