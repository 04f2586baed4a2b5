#pragma once

#include "platform/InstanceLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class Look;
class MainComponent;

/** The application object: picks the run mode from the command line and owns
    the look, the window or the off-screen panel of snapshot mode. */
class VEDOzorevaDiz : public juce::JUCEApplication
{
public:
    VEDOzorevaDiz();
    ~VEDOzorevaDiz() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;

    /** The framework's own instance check is machine-wide on some systems and
        is defeated by another user's lock file, so the application keeps one
        instance per user itself (see instanceLock). */
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    class Window;

private:
    /** Takes the per-user instance lock; false, with a line on standard error, when another instance holds it. */
    bool takeInstanceLock();
    /** Signals that ask the process to end run the ordinary shutdown instead. */
    void endInOrderWhenAsked();
    void runCommandLine (const juce::String& commandLine);
    void runSnapshot (const juce::String& commandLine);
    void finishSnapshot (const juce::File& output);

    std::unique_ptr<Look> look;
    std::unique_ptr<Window> window;
    std::unique_ptr<MainComponent> snapshotPanel;

    /** The steps of snapshot mode, owned so that none outlives the panel
        when the loop ends before they are done (a restart after a
        self-update ends it early). */
    std::vector<std::unique_ptr<juce::Timer>> snapshotSteps;

    /** Runs `step` every 100 ms until it returns true. */
    void poll (std::function<bool()> step);
    std::unique_ptr<platform::InstanceLock> instanceLock;
};
