#include "ui/MainComponent.h"

void MainComponent::loadCatalog()
{
    // One fetch at a time: a slow service then holds one thread, however often
    // "Refresh" is pressed, and an older answer can never follow a newer one.
    if (catalogFetching)
        return;

    catalogFetching = true;
    juce::Component::SafePointer<MainComponent> panel (this);

    juce::Thread::launch ([panel, base = apiBaseUrl]
    {
        auto answer = fetchCatalog (base);

        juce::MessageManager::callAsync ([panel, answer]
        {
            if (auto* p = panel.getComponent())
                p->applyCatalog (answer);
        });
    });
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
