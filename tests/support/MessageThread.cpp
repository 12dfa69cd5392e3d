/*
 * Keeps one JUCE GUI initialiser alive between initialise and shutdown, and runs the message loop
 * on the calling thread in bounded slices.
 */
#include "tests/support/MessageThread.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace sva::test
{

namespace
{
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
}

void MessageThread::initialise()
{
    initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
}

void MessageThread::shutdown()
{
    // Let posted calls that hold resources run before JUCE goes away.
    pumpFor (20);
    initialiser.reset();
}

bool MessageThread::pumpUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! predicate())
    {
        // After the deadline the predicate is asked once more, so a change made by the last 5 ms
        // slice still counts.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return predicate();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void MessageThread::pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

} // namespace sva::test
