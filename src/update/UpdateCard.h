#pragma once

#include "update/SelfUpdate.h"

#include <juce_gui_basics/juce_gui_basics.h>


/** The sidebar card of the application's own update. The window keeps it
    hidden while no update is on offer, which is always so far. */
class UpdateCard : public juce::Component
{
public:
    UpdateCard();

    /** The window's update state; not owned. */
    SelfUpdate* update = nullptr;
};
