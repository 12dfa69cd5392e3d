/*
 * Turns the state tree into the text the editor shows about the link. fromState tests its
 * conditions in a fixed order and returns at the first that holds: a busy discovery port while
 * searching or unbound, then a running search, then no address, then a busy report port, then no
 * UDP_CONNECTED property, then that property's true or false value. The unit text is set before
 * any test, so every kind carries it. The helpers above only build sentence pieces, and
 * formatMoment dates the silent case.
 */
#include "plugin/editor/LinkStatus.h"
#include "modules/vocabulary/Identifiers.h"

namespace
{
    const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    const juce::String middleDot = juce::String::charToString ((juce::juce_wchar) 0x00b7);

    // Joins whichever of serial and address are present; with both empty the result is empty, and
    // with only a serial "A" it is "A".
    juce::String unitTextOf (const juce::String& serial, const juce::String& address)
    {
        if (serial.isEmpty())
            return address;
        if (address.isEmpty())
            return serial;
        return serial + " " + middleDot + " " + address;
    }

    /** A sentence telling of listed units other than the one looked for, or nothing when there are none. */
    juce::String otherUnitsText (const juce::ValueTree& state, const juce::String& serial)
    {
        // One listed serial that is non-empty and differs from the wanted one is enough; entries
        // without a serial, or repeating the wanted one, never count. A missing list has no
        // children and so gives no sentence.
        for (const auto& entry : state.getChildWithName (DEVICE_IP_LIST))
            if (const auto listed = entry.getProperty (SERIAL).toString(); listed.isNotEmpty() && listed != serial)
                return " Other units are on the network: you can choose one under Change Device.";
        return {};
    }

    /** "SV24000137" or "the unit", as a sentence names it. */
    juce::String unitNameOf (const juce::String& serial)
    {
        return serial.isNotEmpty() ? serial : juce::String ("the unit");
    }
} // namespace

juce::String LinkStatus::formatMoment (juce::int64 millisecondsSince1970)
{
    const juce::Time moment (millisecondsSince1970);
    const auto today = juce::Time::getCurrentTime();
    // Year and day of year are compared in local time, so a report from late yesterday shows with
    // its date even minutes after midnight.
    const bool sameDay = moment.getYear() == today.getYear() && moment.getDayOfYear() == today.getDayOfYear();
    return moment.formatted (sameDay ? "%H:%M:%S" : "%d %b %Y %H:%M:%S");
}

LinkStatus LinkStatus::fromState (const juce::ValueTree& state, juce::int64 lastReportTime)
{
    LinkStatus status;

    // Trimmed, so an address or serial of only spaces counts as absent in every test below.
    const auto address = state.getProperty (DEVICE_IP).toString().trim();
    const auto serial = state.getProperty (SERIAL).toString().trim();
    const bool searching = state.getProperty (DEVICE_FINDER_SEARCHING);
    // A missing port property reads as 0, which means not busy.
    const int busyPort = state.getProperty (REPORT_PORT_BUSY, 0);
    const int busyDiscoveryPort = state.getProperty (DISCOVERY_PORT_BUSY, 0);
    status.unitText = unitTextOf (serial, address);

    // Without the discovery port no search can find a unit; a unit already bound does not need it.
    if (busyDiscoveryPort > 0 && (searching || address.isEmpty()))
    {
        status.kind = Kind::discoveryPortBusy;
        status.headline = "Discovery port " + juce::String (busyDiscoveryPort) + " is busy";
        status.detail = "Another program on this computer holds it, so no unit can be found by searching. "
                        "You can still set the unit's address in the menu.";
        return status;
    }

    // A search shown here always has the discovery port free, since a busy one was caught above.
    if (searching)
    {
        status.kind = Kind::searching;
        status.headline = "Searching" + ellipsis;
        if (serial.isNotEmpty())
            status.detail = "Looking for " + serial + (address.isNotEmpty() ? ", last seen at " + address : juce::String()) + "."
                          + otherUnitsText (state, serial);
        else
            status.detail = "Looking for a unit on the network.";
        return status;
    }

    if (address.isEmpty())
    {
        status.kind = Kind::noUnit;
        status.headline = "No unit found";
        status.detail = "Still looking. Is the unit on and on this network? "
                        "You can also set its address in the menu.";
        if (serial.isNotEmpty())
        {
            // A project names its unit: it is waited for, and no other is taken by itself.
            status.headline = "Waiting for " + serial;
            status.detail = "Still looking for it. Is it on and on this network?" + otherUnitsText (state, serial);
        }
        return status;
    }

    // Reached only with an address bound, so this kind always names a unit that knob changes can
    // still be sent to.
    if (busyPort > 0)
    {
        status.kind = Kind::reportPortBusy;
        status.headline = "Report port " + juce::String (busyPort) + " is busy";
        status.detail = "Another program on this computer holds it, so the unit's own changes cannot be shown here. "
                        "Knob changes are still sent to " + unitNameOf (serial) + ".";
        return status;
    }

    // An absent property means no report has been judged yet; a present false means reports
    // stopped, which is the silent case at the end.
    if (! state.hasProperty (UDP_CONNECTED))
    {
        status.kind = Kind::waiting;
        status.headline = "Waiting for the unit" + ellipsis;
        status.detail = "Its reports have not arrived yet.";
        return status;
    }

    if (static_cast<bool> (state.getProperty (UDP_CONNECTED)))
    {
        status.kind = Kind::live;
        status.headline = "Connected";
        return status;
    }

    status.kind = Kind::silent;
    status.headline = "The unit stopped answering";
    // With lastReportTime 0 the "since" sentence is left out and the detail starts at "Still
    // trying".
    status.detail = (lastReportTime > 0 ? "No reports since " + formatMoment (lastReportTime) + ". " : juce::String())
                  + "Still trying to reach it. Knob changes go to it as they are made; "
                    "what it cannot take now reaches it when it is back.";
    return status;
}
