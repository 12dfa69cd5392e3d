#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace MVW
{

/** The newest report that waits for the message thread. A newer report replaces a waiting one, and at most
    one call that takes it is ever queued, so a flood of reports costs one report and one queued call,
    however fast it comes. Safe to use from any thread. */
class LatestReportSlot
{
public:
    struct Report
    {
        juce::String knobText, compText, sender;
    };

    /** Stores the report in place of any waiting one. Returns true when the caller has to post the call
        that takes it, because none is queued yet. */
    bool put (Report report);

    /** Takes the waiting report, if any. From here on the next put asks for a new call again. */
    std::optional<Report> take();

    /** The call that put asked for could not be posted: the next put asks again. */
    void callNotPosted();

    /** Whether a report is waiting. */
    bool holdsReport() const;

    /** Whether a call that takes the report has been asked for and has not run yet. */
    bool isCallQueued() const;

    /** How many reports were replaced by a newer one before the message thread took them. */
    juce::int64 getNumOvertaken() const;

private:
    mutable juce::CriticalSection lock;
    std::optional<Report> waiting;
    bool callQueued = false;
    juce::int64 overtaken = 0;
};

} // namespace MVW
