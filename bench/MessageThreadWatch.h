#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>

namespace sva::bench
{

inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** The longest gap between 1 ms timer callbacks: how long the message thread was held at a stretch. */
struct MessageThreadWatch : juce::Timer
{
    MessageThreadWatch() { reset(); startTimer (1); }
    ~MessageThreadWatch() override { stopTimer(); }

    void timerCallback() override
    {
        const auto now = nowMs();
        longestGapMs = std::max (longestGapMs, now - last);
        last = now;
    }

    void reset() { last = nowMs(); longestGapMs = 0; }

    double last = 0, longestGapMs = 0;
};

} // namespace sva::bench
