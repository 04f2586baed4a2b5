#include "ui/MainComponent.h"

namespace
{
    // How long a completion waits for the job's thread to finish its last
    // clean-up before the next product starts; the timer retries after that.
    constexpr int threadEndWaitMs = 3000;
}

void MainComponent::installNext()
{
    // A removal or roll back under way may be waiting for the password: installs wait for it.
    if (installingId.isNotEmpty() || stepUnderWay() || installQueue.isEmpty())
        return;

    // The job reports before it has cleaned up and returned.
    if (! installer.waitForThreadToExit (threadEndWaitMs))
        return;

    const auto id = installQueue.removeAndReturn (0);
    const Product* product = nullptr;

    for (auto& p : products())
        if (p.id == id)
            product = &p;

    auto* row = rowFor (id);

    if (product == nullptr || row == nullptr)
        return;

    installingId = id;
    row->progress = 0.0;
    setStatus ("Installing " + product->name + "...", false);
    refresh();
    startJob (*product, *row);
}

void MainComponent::startJob (const Product& product, Row& row)
{
    juce::Component::SafePointer<MainComponent> panel (this);
    juce::Component::SafePointer<Row> card (&row);

    installer.product = product;
    const auto entry = remoteCatalog.find (product.id);
    installer.offered = Installer::offerIn (entry != remoteCatalog.end() ? entry->second : juce::var());

    installer.onProgress = [card] (double p)
    {
        if (auto* r = card.getComponent())
        {
            r->progress = p;
            r->repaint();
        }
    };

    installer.onDone = [panel, product] (bool ok, juce::String text, juce::String note)
    {
        if (auto* p = panel.getComponent())
            p->jobFinished (product, ok, text, note);
    };

    if (! installer.startThread())
        jobFinished (product, false, "Couldn't start the installation. Close some programs and try again.");
}

void MainComponent::jobFinished (const Product& product, bool ok, const juce::String& text, const juce::String& note)
{
    // Only the job the window is waiting for may end it.
    if (product.id != installingId)
        return;

    if (auto* row = rowFor (product.id))
    {
        row->progress = -1.0;
        row->repaint();
    }

    installingId.clear();

    if (ok)
    {
        loadNotes[product.id] = note;
        setStatus (note.isNotEmpty() ? note : product.name + " " + text + " installed. Rescan plug-ins in your DAW.", note.isNotEmpty());
        refresh();
        installNext();
        return;
    }

    // The rest of the queue is dropped: the user asks again once the cause is fixed.
    setStatus (text, true);
    installQueue.clearQuick();
    refresh();
}
