#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

/** SHA-256 digests of served files, each computed once and kept until the
    file's size or modification time changes. */
class DigestCache
{
public:
    juce::String digestOf (const juce::File& file);

private:
    struct Entry
    {
        juce::int64 size = -1;
        juce::Time modified;
        juce::String digest;
    };

    std::mutex lock;
    std::map<juce::String, Entry> entries;
};
