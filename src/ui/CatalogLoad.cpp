#include "ui/MainComponent.h"

void MainComponent::loadCatalog()
{
    // One fetch at a time: a slow service then holds one thread, however often
    // "Refresh" is pressed, and an older answer can never follow a newer one.
    if (catalogFetching)
        return;

    juce::Component::SafePointer<MainComponent> panel (this);

    const auto launched = catalogJob.start ([panel, base = apiBaseUrl]
    {
        auto answer = fetchCatalog (base);

        juce::MessageManager::callAsync ([panel, answer]
        {
            if (auto* p = panel.getComponent())
                p->applyCatalog (answer);
        });
    });

    if (launched)
        catalogFetching = true;
    else
        setStatus ("Couldn't load the catalog. Close some programs and try again.", true);
}

void MainComponent::applyCatalog (const juce::var& answer)
{
    catalogFetching = false;
    ++catalogAnswers;

    if (mergeCatalog (answer, remoteCatalog))
    {
        catalogFailed = false;

        if (statusIsError && statusText == serviceUnreachable)
            setStatus ({}, false);
    }
    else
    {
        catalogFailed = true;
        setStatus (serviceUnreachable, true);
    }

    refresh();
}
