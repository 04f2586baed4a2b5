#pragma once

#include "app/VEDOzorevaDiz.h"
#include "platform/AppMenu.h"
#include "platform/WindowEventFlow.h"

/** The one fixed-size window, holding the main panel. */
class VEDOzorevaDiz::Window : public juce::DocumentWindow
{
public:
    Window();

    void closeButtonPressed() override;

private:
    // Without it, a close request or a click could wait unseen in an idle window.
    platform::WindowEventFlow eventFlow;

    // Declared last, so it goes first: no entry outlives the panel it reaches.
    platform::AppMenu appMenu;

    JUCE_DECLARE_NON_COPYABLE (Window)
};
