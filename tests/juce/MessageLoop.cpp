/*
 * Runs the message thread's queue one message at a time until a caller's condition holds or a
 * millisecond deadline passes.
 */
#include "tests/juce/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace qtx::test
{

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        // When nothing was pending, a short sleep keeps the loop from spinning while other threads
        // post work.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
    return true;
}

} // namespace qtx::test
