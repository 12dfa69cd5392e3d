/*
 * Holds the eight knob values and panel hold flags under one mutex. Remote writes skip held knobs,
 * a panel turn sets the value and holds the knob, release only clears the hold, and snapshot
 * copies both arrays for readers. Every stored value passes through clampFor.
 */
#include "KnobState.h"

#include <algorithm>
#include <cmath>

namespace sva::unit
{

// Non-finite input becomes 0; bypass 0.49 gives 0 and 0.5 gives 1; other knobs clamp, e.g. 300 to
// 255 and -4 to 0.
double KnobState::clampFor(int id, double value)
{
    if (!std::isfinite(value))
        value = 0.0;

    if (id == bypassKnob)
        return value >= 0.5 ? 1.0 : 0.0;

    return std::clamp(value, 0.0, 255.0);
}

std::vector<int> KnobState::applyRemote(const std::vector<std::pair<int, double>>& values)
{
    std::vector<int> heldIds;
    std::lock_guard<std::mutex> guard(lock);

    for (const auto& [id, value] : values)
    {
        if (!isValidId(id))
            continue;

        const auto index = static_cast<size_t>(id);
        if (knobs.held[index])
        {
            // A held knob named twice is reported once; e.g. "0/1/0/0" with knob 0 held returns
            // just [0].
            if (std::find(heldIds.begin(), heldIds.end(), id) == heldIds.end())
                heldIds.push_back(id);
            continue;
        }

        // A later pair for the same knob overwrites an earlier one.
        knobs.value[index] = clampFor(id, value);
    }

    return heldIds;
}

void KnobState::turnByPanel(int id, double value)
{
    if (!isValidId(id))
        return;

    std::lock_guard<std::mutex> guard(lock);
    knobs.value[static_cast<size_t>(id)] = clampFor(id, value);
    knobs.held[static_cast<size_t>(id)] = true;
}

void KnobState::release(int id)
{
    if (!isValidId(id))
        return;

    std::lock_guard<std::mutex> guard(lock);
    knobs.held[static_cast<size_t>(id)] = false;
}

KnobState::Snapshot KnobState::snapshot() const
{
    std::lock_guard<std::mutex> guard(lock);
    return knobs;
}

} // namespace sva::unit
