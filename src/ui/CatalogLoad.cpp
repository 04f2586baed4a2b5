#include "ui/MainComponent.h"

#include "catalog/MetadataFetch.h"

void MainComponent::loadCatalog()
{
    // One fetch at a time: a slow service then holds one thread, however often
    // "Refresh" is pressed, and an older answer can never follow a newer one.
    if (catalogFetching)
        return;

    juce::Component::SafePointer<MainComponent> panel (this);

    // With a key built in, the catalog is the maker's signed metadata; a
    // document refused is said, where no answer at all reads as unreachable.
    const auto launched = catalogJob.start ([panel, base = apiBaseUrl, root = buildSettings::updatePublicKey()]
    {
        juce::var answer;
        juce::String refusal;

        if (root.isEmpty())
        {
            answer = fetchCatalog (base);
        }
        else if (const auto metadata = fetchMetadata (base, MetadataTrust (MetadataTrust::defaultFile(), root));
                 metadata.reading.accepted())
        {
            // Each entry keeps the key document it was accepted under, for the
            // administrator's own check, whatever happens to the user's record.
            const auto entries = metadata.reading.content["products"];

            for (auto& entry : *entries.getArray())
                entry.getDynamicObject()->setProperty ("keys", metadata.reading.keysText);

            auto* products = new juce::DynamicObject();
            products->setProperty ("products", entries);
            answer = juce::var (products);
        }
        else if (metadata.fetched)
        {
            refusal = metadata.reading.sentence;
        }

        juce::MessageManager::callAsync ([panel, answer, refusal]
        {
            if (auto* p = panel.getComponent())
                p->applyCatalog (answer, refusal);
        });
    });

    if (launched)
        catalogFetching = true;
    else
        setStatus ("Couldn't load the catalog. Close some programs and try again.", true);
}

void MainComponent::applyCatalog (const juce::var& answer, const juce::String& refusal)
{
    catalogFetching = false;
    ++catalogAnswers;

    if (mergeCatalog (answer, remoteCatalog))
    {
        catalogFailed = false;

        if (statusIsError && (statusText == serviceUnreachable || statusText == catalogRefusal))
            setStatus ({}, false);

        catalogRefusal.clear();
    }
    else
    {
        // What is installed stays as it is and can still be removed.
        catalogFailed = true;
        catalogRefusal = refusal;
        setStatus (refusal.isNotEmpty() ? refusal : juce::String (serviceUnreachable), true);
    }

    refresh();
}
