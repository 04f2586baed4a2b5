#include "support/HeldFolder.h"

#include "install/MacAdmin.h"

namespace test
{
HeldFolder::HeldFolder (const juce::File& folder, const juce::File& record, int seconds)
{
    const auto path = folder.getFullPathName();
    holder = std::thread ([=]
    {
        platform::runProcess ({ "flock", path, "/bin/sh", "-c",
                                "sleep " + juce::String (seconds) + "; echo released > " + MacAdmin::q (record.getFullPathName()) });
    });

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
