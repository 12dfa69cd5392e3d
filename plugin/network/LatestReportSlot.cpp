/*
 * One waiting report guarded by a single lock: put swaps in the newest and counts any it
 * displaces, take empties the slot, and callQueued decides which put must post the taking call.
 */
#include "plugin/network/LatestReportSlot.h"

namespace MVW
{

bool LatestReportSlot::put (Report report)
{
    const juce::ScopedLock scope (lock);

    if (waiting.has_value())
        ++overtaken;

    waiting = std::move (report);
    // exchange returns the old flag, so only a put that finds no call queued returns true; later
    // puts return false until take or callNotPosted clears it.
    return ! std::exchange (callQueued, true);
}

std::optional<LatestReportSlot::Report> LatestReportSlot::take()
{
    std::optional<Report> taken;
    {
        const juce::ScopedLock scope (lock);
        callQueued = false;
        taken.swap (waiting);
    }
    return taken;
}

void LatestReportSlot::callNotPosted()
{
    const juce::ScopedLock scope (lock);
    callQueued = false;
}

bool LatestReportSlot::holdsReport() const
{
    const juce::ScopedLock scope (lock);
    return waiting.has_value();
}

bool LatestReportSlot::isCallQueued() const
{
    const juce::ScopedLock scope (lock);
    return callQueued;
}

juce::int64 LatestReportSlot::getNumOvertaken() const
{
    const juce::ScopedLock scope (lock);
    return overtaken;
}

} // namespace MVW
