#include "plugin/processor/OwedKnobs.h"
#include "plugin/processor/ParameterIds.h"

#include <cmath>
#include <iterator>

namespace MVW
{

namespace
{
    // Knob values move in steps of 0.01 and the unit writes them with six significant digits: anything
    // closer than half a step is the same value.
    constexpr float sameValueTolerance = 0.005f;
} // namespace

OwedKnobs::OwedKnobs (juce::AudioProcessorValueTreeState& state)
{
    static_assert (std::size (ParameterIds::unitKnobs) == numKnobs);

    for (int knob = 0; knob < numKnobs; ++knob)
    {
        const auto* id = ParameterIds::unitKnobs[knob];
        parameters[(size_t) knob] = state.getParameter (id);
        values[(size_t) knob] = state.getRawParameterValue (id);
        jassert (parameters[(size_t) knob] != nullptr && values[(size_t) knob] != nullptr);
    }
}

void OwedKnobs::hostChanged (int knob) noexcept
{
    if (knob >= 0 && knob < numKnobs)
        changes[(size_t) knob].fetch_add (1);
}

void OwedKnobs::unitFellSilent()
{
    // Before the first report from any unit there is nothing to be in step with.
    if (inStepIp.isEmpty())
        return;

    resyncDue = true;
    rebound = false;
}

void OwedKnobs::unitBound (const juce::String& ip, const juce::String& serial)
{
    const bool serialsKnown = serial.isNotEmpty() && inStepSerial.isNotEmpty();
    const bool sameUnit = inStepIp.isNotEmpty() && (serialsKnown ? serial == inStepSerial : ip == inStepIp);

    resyncDue = sameUnit;
    rebound = sameUnit;
}

bool OwedKnobs::beginReport (bool takenWhole)
{
    if (resyncDue && rebound && ! takenWhole)
        resyncDue = false;

    return resyncDue;
}

bool OwedKnobs::hostValueWins (int knob, float reportedValue) const
{
    return isOwed (knob) && ! showsHostValue (knob, reportedValue);
}

void OwedKnobs::settleIfShown (int knob, float reportedValue)
{
    if (knob < 0 || knob >= numKnobs)
        return;

    // The count is read before the value: a change that lands in between is either already in the value
    // read, or counts again after this and stays owed.
    const auto seen = changes[(size_t) knob].load();
    if (showsHostValue (knob, reportedValue))
        settleUpTo (knob, seen);
}

void OwedKnobs::delivered (int knob, float value)
{
    if (knob < 0 || knob >= numKnobs)
        return;

    // As above: a change after the count was read stays owed.
    const auto seen = changes[(size_t) knob].load();
    if (showsHostValue (knob, value))
        settleUpTo (knob, seen);
}

void OwedKnobs::settleUpTo (int knob, std::uint32_t seen)
{
    // The report and the sender settle side by side: the higher count, which is the later, stays.
    auto& mark = settled[(size_t) knob];
    auto current = mark.load();
    while (static_cast<std::int32_t> (seen - current) > 0 && ! mark.compare_exchange_weak (current, seen)) {}
}

void OwedKnobs::endReport (const juce::String& ip, const juce::String& serial, bool wasResync)
{
    if (ip.isEmpty())
        return; // a stored text applied while no unit is bound settles nothing about any unit

    inStepIp = ip;
    inStepSerial = serial;

    if (wasResync)
    {
        resyncDue = false;
        rebound = false;
    }
}

bool OwedKnobs::isOwed (int knob) const noexcept
{
    return knob >= 0 && knob < numKnobs && changes[(size_t) knob].load() != settled[(size_t) knob].load();
}

float OwedKnobs::hostValue (int knob) const noexcept
{
    return (knob >= 0 && knob < numKnobs) ? values[(size_t) knob]->load() : 0.0f;
}

bool OwedKnobs::showsHostValue (int knob, float reportedValue) const
{
    // Compared as the parameter would hold the reported value: clamped and snapped to its range.
    const auto& range = parameters[(size_t) knob]->getNormalisableRange();
    const auto asHeld = range.snapToLegalValue (juce::jlimit (range.start, range.end, reportedValue));
    return std::abs (asHeld - hostValue (knob)) < sameValueTolerance;
}

} // namespace MVW
