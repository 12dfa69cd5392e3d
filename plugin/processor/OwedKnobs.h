#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace MVW
{

/** Keeps the plug-in and the unit in step across outages: which knobs the host has moved without the unit's
    reports having shown the new value yet, and whether the next report must bring both sides together.

    Every change the host makes counts up the knob's change counter; a request that reached the unit with the
    host's value, or a report that shows it, settles the count seen just before. A knob whose count is not
    settled is owed to the unit: the host changed it while the unit could not be reached.
    When the unit comes back (its reports resume after a silence, or the unit the plug-in was last in step
    with is bound again), the first complete report is taken knob by knob: a knob that is owed and whose
    reported value differs keeps the host's value, which goes to the unit (all such knobs in one batch);
    every other knob takes the unit's position, as a fresh binding would.

    hostChanged() runs on any thread, the host's audio thread included, and only increments an atomic;
    delivered() runs on the knob sender's worker; the rest runs on the message thread. */
class OwedKnobs
{
public:
    static constexpr int numKnobs = 8;

    /** Follows the parameters "0" to "7" of this state; construct after the parameters exist. */
    explicit OwedKnobs (juce::AudioProcessorValueTreeState& parameters);

    /** The host moved the knob (0 to 7; anything else is ignored). Any thread; wait-free. */
    void hostChanged (int knob) noexcept;

    /** The unit's reports stopped: its return is to be met by a resync. */
    void unitFellSilent();

    /** A unit answered at this address and is now bound. When it is the unit whose reports the plug-in last
        took (the same serial number, or the same address where a serial number is unknown), its first
        report resyncs; any other unit's first report is taken as a fresh binding takes it. */
    void unitBound (const juce::String& ip, const juce::String& serial);

    /** Whether a resync waits for the unit's next complete report. */
    bool isResyncDue() const noexcept { return resyncDue; }

    /** Starts one complete report of the unit: returns whether it is the resync report. takenWhole is
        whether the report would otherwise be taken whole. After a new binding, a report that is not taken
        whole means the host's values have already gone out whole (a restored project), so nothing is left
        to settle by knob. */
    bool beginReport (bool takenWhole);

    /** During the resync report: whether the knob keeps the host's value (owed, and the unit shows another
        value) instead of taking the unit's. */
    bool hostValueWins (int knob, float reportedValue) const;

    /** After a report's entry was applied: settles the knob when the host now holds the reported value. */
    void settleIfShown (int knob, float reportedValue);

    /** A request with this value of the knob reached the unit: settles the knob when the host still holds
        that value. Any thread. */
    void delivered (int knob, float value);

    /** Ends a complete report from the unit at this address (with this serial number): the plug-in is in
        step with that unit now, and a resync report, if this was one, is done. */
    void endReport (const juce::String& ip, const juce::String& serial, bool wasResync);

    /** Whether the knob is owed to the unit (for tests). */
    bool isOwed (int knob) const noexcept;

    /** The host's value of the knob in the parameter's own units. */
    float hostValue (int knob) const noexcept;

private:
    bool showsHostValue (int knob, float reportedValue) const;
    void settleUpTo (int knob, std::uint32_t seen);

    std::array<juce::RangedAudioParameter*, numKnobs> parameters {};
    std::array<std::atomic<float>*, numKnobs> values {};
    std::array<std::atomic<std::uint32_t>, numKnobs> changes {};
    std::array<std::atomic<std::uint32_t>, numKnobs> settled {}; // the highest change count known to be on the unit

    bool resyncDue = false;  // message thread only
    bool rebound = false;    // the resync waits for the first report of a new binding
    juce::String inStepIp, inStepSerial; // the unit whose complete report was taken last

    static_assert (std::atomic<std::uint32_t>::is_always_lock_free, "hostChanged must stay wait-free");

    JUCE_DECLARE_NON_COPYABLE (OwedKnobs)
};

} // namespace MVW
