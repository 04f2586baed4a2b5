/*
 * Turns JUCE's message loop for a waiting test, so that timers and posted callbacks still run.
 */
#include "support/PanelProbe.h"

namespace test
{
bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    auto* mm = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        mm->runDispatchLoopUntil (10);

    // Asked afresh, so a condition that came true in the last turn counts even past the deadline.
    return done();
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
}
