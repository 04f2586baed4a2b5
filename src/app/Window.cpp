#include "app/Window.h"

#include "ui/MainComponent.h"

VEDOzorevaDiz::Window::Window()
    : juce::DocumentWindow ("REZ EVIRA Zuviver", juce::Colour (0xff0f0f11),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void VEDOzorevaDiz::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
