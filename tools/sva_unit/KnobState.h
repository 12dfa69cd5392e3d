#pragma once

#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace sva::unit
{

/** The unit's eight knobs (0 bypass, 1..7 the reverb controls) and which of them the front panel holds.
    Thread-safe: the HTTP connections, the reporter and the control channel all use it. */
class KnobState
{
public:
    static constexpr int knobCount = 8;
    static constexpr int bypassKnob = 0;

    struct Snapshot
    {
        std::array<double, knobCount> value {};
        std::array<bool, knobCount> held {};
    };

    static bool isValidId(int id) { return id >= 0 && id < knobCount; }

    /** Brings a value into the knob's range: 0..255, or 0/1 for bypass (0.5 and above means on). */
    static double clampFor(int id, double value);

    /** Applies values sent by the plug-in, all under one lock so that a report never shows half a request.
        Knobs held by the front panel keep their value; their IDs are returned. Invalid IDs are skipped. */
    std::vector<int> applyRemote(const std::vector<std::pair<int, double>>& values);

    /** The front panel moves a knob: it takes the value and holds the knob until released. */
    void turnByPanel(int id, double value);

    /** The front panel lets go of a knob; its value stays. */
    void release(int id);

    Snapshot snapshot() const;

private:
    mutable std::mutex lock;
    Snapshot knobs;
};

} // namespace sva::unit
