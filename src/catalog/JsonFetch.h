#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Fetches a JSON document with a plain GET over HTTP or HTTPS: 8 s to
    connect, up to 5 redirects, at most 1 MB within 30 s (a slow or endless
    answer from a hostile server costs one thread and little memory). With
    `acceptFileAddress`, a file: address is read from the disk instead, within
    the same size. Void when nothing could be fetched, the status is not 200,
    the body is too large or too slow, or it is not JSON. Run on a juce::Thread,
    the fetch gives up as soon as that thread is asked to exit, so its owner
    never waits long for it. Blocks; safe on any thread. */
juce::var fetchJson (const juce::String& address, const juce::StringArray& headers, bool acceptFileAddress);

/** The same fetch, giving the body as text: nothing when nothing could be
    fetched, the status is not 200, or the body is too large or too slow. */
std::optional<juce::String> fetchText (const juce::String& address, const juce::StringArray& headers, bool acceptFileAddress);
