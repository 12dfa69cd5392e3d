#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace sva::test
{

/** The test program's main thread is JUCE's message thread. These helpers let a test run the message loop
    until something has happened, with a deadline so that a test can never hang. */
struct MessageThread
{
    static void initialise();
    static void shutdown();

    /** Runs the message loop until the predicate holds or the timeout passes; returns the predicate's value. */
    static bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs = 5000);

    /** Runs the message loop for the given time. */
    static void pumpFor (int milliseconds);
};

} // namespace sva::test
