#include "CatalogCache.h"

CatalogCache::CatalogCache (const ReleaseStore& releases) : store (releases) {}

std::shared_ptr<const std::string> CatalogCache::answerFor (const juce::String& platform)
{
    std::vector<Listed> listed;

    for (auto& p : products())
        if (const auto release = store.latest (p.id, platform))
            if (const auto archive = platform::identityOf (release->archive))
                listed.push_back ({ &p, release->version, archive->size });

    {
        const std::lock_guard<std::mutex> guard (answersLock);
        const auto kept = answers.find (platform);

        if (kept != answers.end() && kept->second.listed == listed)
            return kept->second.text;
    }

    juce::Array<juce::var> list;

    for (auto& item : listed)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", item.product->id);
        entry->setProperty ("name", item.product->name);
        entry->setProperty ("version", item.version);
        entry->setProperty ("size", item.size);
        list.add (juce::var (entry));
    }

    auto* body = new juce::DynamicObject();
    body->setProperty ("products", list);
    auto text = std::make_shared<const std::string> (juce::JSON::toString (juce::var (body), true).toStdString());

    const std::lock_guard<std::mutex> guard (answersLock);
    answers[platform] = Answer { std::move (listed), text };
    return text;
}
