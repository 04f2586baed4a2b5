#pragma once

#include "update/SelfUpdate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The sidebar card through which the application offers its own update,
    shows the download's progress and offers a retry after a failure. The
    whole card is the button. */
class UpdateCard : public juce::Component
{
public:
    UpdateCard();
    ~UpdateCard() override;

    /** The state shown; not owned, may be null. */
    SelfUpdate* update = nullptr;

    /** Runs on a click while no self-update runs. */
    std::function<void()> onClick;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
};
