#include "ui/MainComponent.h"

void MainComponent::loadCatalog()
{
    const auto request = ++catalogRequests;
    juce::Component::SafePointer<MainComponent> panel (this);

    juce::Thread::launch ([panel, request, base = apiBaseUrl]
    {
        auto answer = fetchCatalog (base);

        juce::MessageManager::callAsync ([panel, request, answer]
        {
            if (auto* p = panel.getComponent())
                p->applyCatalog (request, answer);
        });
    });
}

void MainComponent::applyCatalog (int request, const juce::var& answer)
{
    // Fetches run side by side; a slower, older one must not undo a newer answer.
    if (request < catalogApplied)
        return;

    catalogApplied = request;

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
