#include "app/Window.h"

#include "platform/WindowSize.h"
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

void VEDOzorevaDiz::Window::paint (juce::Graphics& g)
{
    juce::DocumentWindow::paint (g);

    // The framework places the window once more right before its first frame.
    if (! sizeKept)
    {
        sizeKept = true;
        platform::keepWindowSize (*this);
    }
}

void VEDOzorevaDiz::Window::moved()
{
    juce::DocumentWindow::moved();
    platform::keepWindowSize (*this);
}

void VEDOzorevaDiz::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
