#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** What the editor tells the user about the link to the unit, made from the state tree: whether the unit's
    reports arrive, which unit it is (serial number and address), and what happens to the knobs meanwhile.
    A plain value: the editor makes one on every change of the link and shows it. */
struct LinkStatus
{
    enum class Kind
    {
        live,            ///< bound, and the unit's reports arrive
        waiting,         ///< bound, no report of the unit yet
        silent,          ///< bound, but the unit's reports stopped; the plug-in keeps trying
        reportPortBusy,  ///< bound, but another program on this computer holds the report port
        searching,       ///< a search for a unit runs
        discoveryPortBusy, ///< no unit bound, and another program on this computer holds the discovery port
        noUnit           ///< no unit known; the plug-in keeps looking
    };

    Kind kind = Kind::noUnit;
    juce::String headline;   ///< a few words, e.g. "Connected"
    juce::String detail;     ///< one or two sentences in plain words, or empty
    juce::String unitText;   ///< the unit's serial number and address, e.g. "SV24000137 · 10.77.0.2"

    /** Whether what the user sets reaches the unit now. */
    bool changesReachUnit() const noexcept { return kind == Kind::live || kind == Kind::reportPortBusy; }

    /** Whether the panel may look live: only while the unit's reports arrive. */
    bool isLive() const noexcept { return kind == Kind::live; }

    /** The status the state tree stands for. lastReportTime is when the unit's latest report arrived
        (milliseconds since 1970, 0 before the first); it says since when a silent unit has been silent. */
    static LinkStatus fromState (const juce::ValueTree& state, juce::int64 lastReportTime);

    /** How a moment is written ("14:02:31", with the date when it is not today). */
    static juce::String formatMoment (juce::int64 millisecondsSince1970);

    bool operator== (const LinkStatus& other) const
    {
        return kind == other.kind && headline == other.headline && detail == other.detail && unitText == other.unitText;
    }

    bool operator!= (const LinkStatus& other) const { return ! operator== (other); }
};
