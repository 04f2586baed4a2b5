/*
 * Builds one platform's catalog from the product list and the store's latest releases, and keeps
 * the text together with the store's change count. While the count still matches, a request gets
 * the kept text; otherwise the text is built with the lock released, then stored.
 */
#include "CatalogCache.h"

#include "catalog/Product.h"

CatalogCache::CatalogCache (const ReleaseStore& releases) : store (releases) {}

std::shared_ptr<const std::string> CatalogCache::answerFor (const juce::String& platform)
{
    // Counted before looking: a change made while building raises the count again.
    const auto seen = store.changes();
    {
        const std::lock_guard<std::mutex> guard (answersLock);
        const auto kept = answers.find (platform);

        if (kept != answers.end() && kept->second.seen == seen)
            return kept->second.text;
    }

    juce::Array<juce::var> list;

    for (auto& p : products())
    {
        // A product without a release for this platform is left out of the list.
        if (const auto release = store.latest (p.id, platform))
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("id", p.id);
            entry->setProperty ("name", p.name);
            entry->setProperty ("version", release->version);
            entry->setProperty ("size", release->archive.getSize());
            list.add (juce::var (entry));
        }
    }

    auto* body = new juce::DynamicObject();
    body->setProperty ("products", list);
    auto text = std::make_shared<const std::string> (juce::JSON::toString (juce::var (body), true).toStdString());

    const std::lock_guard<std::mutex> guard (answersLock);
    // Two threads may build the same platform at once; the last to arrive replaces the entry, and
    // the shared_ptr keeps the other text alive for its caller.
    answers[platform] = Answer { seen, text };
    return text;
}
