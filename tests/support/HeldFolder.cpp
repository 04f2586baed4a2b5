#include "support/HeldFolder.h"

#include "install/MacAdmin.h"

namespace test
{
HeldFolder::HeldFolder (const juce::File& locked, const juce::File& record, int seconds, const juce::StringArray& asUser)
{
    const auto path = locked.getFullPathName();
    juce::String command;

    for (const auto& word : asUser)
        command << MacAdmin::q (word) << " ";

    // The record is written by the shell, which stays this process's user.
    command << "flock " << MacAdmin::q (path) << " sleep " << seconds << "; echo released > " << MacAdmin::q (record.getFullPathName());
    holder = std::thread ([command] { platform::runProcess ({ "/bin/sh", "-c", command }); });

    // Held once another try cannot take it.
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;

    while (! held && juce::Time::getMillisecondCounter() < deadline)
    {
        held = ! platform::runProcess ({ "flock", "-n", path, "true" }).succeeded();

        if (! held)
            juce::Thread::sleep (10);
    }
}

HeldFolder::~HeldFolder()
{
    holder.join();
}
}
