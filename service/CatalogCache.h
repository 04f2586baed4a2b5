#pragma once

#include "ReleaseStore.h"

#include <map>
#include <memory>
#include <string>

/** The catalog answer for each platform as the JSON text sent, built again
    only after something changed in the product folders. */
class CatalogCache
{
public:
    explicit CatalogCache (const ReleaseStore& store);

    /** The catalog of a known platform: {"products": [{"id", "name", "version", "size"}, …]}. */
    std::shared_ptr<const std::string> answerFor (const juce::String& platform);

private:
    struct Answer
    {
        juce::uint64 seen = 0; // the store's changes() when it was built
        std::shared_ptr<const std::string> text;
    };

    const ReleaseStore& store;
    std::mutex answersLock;
    std::map<juce::String, Answer> answers; // by platform
};
