#pragma once

#include "app/VEDOzorevaDiz.h"

/** The one fixed-size window, holding the main panel. */
class VEDOzorevaDiz::Window : public juce::DocumentWindow
{
public:
    Window();

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE (Window)
};
