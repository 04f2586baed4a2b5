#pragma once

#include <juce_core/juce_core.h>

/** Fetches a JSON document with a plain GET: 8 s to connect, up to 5
    redirects, at most 1 MB read within 30 s (a slow or endless answer from a
    hostile server costs one thread and little memory). Void when nothing
    could be opened, the status is not 200 (or, with `acceptNoStatus`, not 0
    either, as for a file address), the body is too large or too slow, or it
    is not JSON. Blocks; safe on any thread. */
juce::var fetchJson (const juce::String& address, const juce::String& extraHeaders, bool acceptNoStatus);
