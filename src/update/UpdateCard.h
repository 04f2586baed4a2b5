#pragma once

#include "update/SelfUpdate.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The sidebar card that offers the application's own update and shows its
    progress. The window keeps it hidden until an update is on offer. */
class UpdateCard : public juce::Component
{
public:
    UpdateCard();

    /** The state shown; not owned, set once by the window. */
    SelfUpdate* update = nullptr;

    /** Starts the self-update; set once by the window. */
    std::function<void()> onClick;
};
