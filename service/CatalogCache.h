#pragma once

#include "ReleaseStore.h"
#include "catalog/Product.h"

#include <memory>
#include <string>
#include <vector>

/** The catalog answer for each platform as the JSON text sent, built again
    only when what it lists changes: a product's newest release, or the size
    of that archive. */
class CatalogCache
{
public:
    explicit CatalogCache (const ReleaseStore& store);

    /** The catalog of a known platform: {"products": [{"id", "name", "version", "size"}, …]}. */
    std::shared_ptr<const std::string> answerFor (const juce::String& platform);

private:
    struct Listed
    {
        const Product* product = nullptr;
        juce::String version;
        juce::int64 size = 0;

        bool operator== (const Listed& other) const noexcept
        {
            return product == other.product && version == other.version && size == other.size;
        }
    };

    struct Answer
    {
        std::vector<Listed> listed;
        std::shared_ptr<const std::string> text;
    };

    const ReleaseStore& store;
    std::mutex answersLock;
    std::map<juce::String, Answer> answers; // by platform
};
