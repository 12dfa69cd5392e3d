#pragma once

#include "tests/support/NetTopology.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

namespace sva::test
{

/** The simulated unit's eight knob values, as its "state" line tells them (knob 0 is bypass). */
using UnitKnobValues = std::array<float, 8>;

/** Asks a running simulated unit for its state on its control channel; nothing when it does not answer
    within timeoutMs. Lines read on the way stay in the process's received() list. */
inline std::optional<UnitKnobValues> askUnitKnobPositions (ChildProcess& unit, int timeoutMs = 2000)
{
    const auto before = unit.received().size();
    if (! unit.sendLine ("state"))
        return std::nullopt;

    std::string line;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        unit.readLine (line, 20);
        for (auto i = before; i < unit.received().size(); ++i)
        {
            const auto event = juce::JSON::parse (juce::String (unit.received()[i]));
            if (event.getProperty ("event", {}).toString() != "state")
                continue;

            const auto* knobs = event.getProperty ("knobs", {}).getArray();
            if (knobs == nullptr || knobs->size() != (int) UnitKnobValues {}.size())
                return std::nullopt;

            UnitKnobValues values {};
            for (int knob = 0; knob < knobs->size(); ++knob)
                values[(size_t) knob] = static_cast<float> (static_cast<double> ((*knobs)[knob][0]));
            return values;
        }
    }
    return std::nullopt;
}

} // namespace sva::test
