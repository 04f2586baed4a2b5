#pragma once

#include "platform/InstanceLock.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application object: picks the run mode from the command line. */
class VEDOzorevaDiz : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;

    /** The framework's own instance check is machine-wide on some systems and
        is defeated by another user's lock file, so the application keeps one
        instance per user itself (see instanceLock). */
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    void runCommandLine (const juce::String& commandLine);

    std::unique_ptr<platform::InstanceLock> instanceLock;
};
