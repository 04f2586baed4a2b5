#include "app/Window.h"

#include "platform/WindowSize.h"
#include "ui/MainComponent.h"

namespace
{
    void showAbout()
    {
        auto* app = juce::JUCEApplication::getInstance();
        juce::NativeMessageBox::showAsync (juce::MessageBoxOptions()
                                               .withIconType (juce::MessageBoxIconType::NoIcon)
                                               .withTitle (app->getApplicationName())
                                               .withMessage ("Version " + app->getApplicationVersion())
                                               .withButton ("OK"),
                                           std::function<void (int)>());
    }
}

VEDOzorevaDiz::Window::Window()
    : juce::DocumentWindow ("REZ EVIRA Zuviver", juce::Colour (0xff0f0f11),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            false),
      appMenu (showAbout, [window = juce::Component::SafePointer<Window> (this)]
      {
          // Chosen entries run later: the window may have gone meanwhile.
          if (window != nullptr)
              if (auto* panel = dynamic_cast<MainComponent*> (window->getContentComponent()))
                  panel->checkSelfUpdate();
      })
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);

    // The window passes the keyboard focus on to its panel, from which Tab
    // moves through the controls; holding it itself, Tab would go nowhere.
    setWantsKeyboardFocus (false);
    setResizable (false, false);

    // Sized and placed before the desktop sees it: a window manager that is
    // shown an intermediate size (the framework's first one is 128 × 128)
    // may keep it.
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    platform::keepWindowSize (*this);
    setVisible (true);
}

void VEDOzorevaDiz::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
