// Whether the link to the bound unit is live, and the checks of a unit whose reports stopped, shared through
// the unit's link: each asks only the address it was started for and changes nothing once that address is no
// longer the bound one.
#include "plugin/processor/PluginProcessor.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "modules/mvw_broadcast/Broadcast.h"
#include "modules/threading/InterruptibleLock.h"
#include "modules/threading/StopAsk.h"
#include "modules/vocabulary/Identifiers.h"

namespace MVW
{

bool PluginProcessor::reportsMissing() const
{
    const auto& state = apvts.state;
    if (state.hasProperty (UDP_CONNECTED) && ! static_cast<bool> (state.getProperty (UDP_CONNECTED)))
        return true;

    // A binding from whose unit no report has come within the heartbeat (a firewall, a port that leads
    // nowhere) is no live link either, although the receiver, having heard nothing, has nothing to time out.
    return currentIp.isNotEmpty() && boundAtMs > 0
        && juce::Time::currentTimeMillis() - boundAtMs > static_cast<std::int64_t> (UDPReceiver::heartbeatTimeoutMs)
        && udpReceiver->getLastReportTime() < boundAtMs;
}

bool PluginProcessor::holdsSettledBinding() const
{
    // A binding still being checked (the user's choice, a reconnect result) is not one that automatic checks
    // may judge: its own check decides.
    return currentIp.isNotEmpty() && ! bindingChecking;
}

void PluginProcessor::updateConnectionFlag()
{
    // CONNECTION tells that the link to the bound unit is live: its address settled, its report port known
    // and held by this program, and no heartbeat lost. It never stays true for a unit no report comes from.
    // While a binding is checked, its own outcome decides.
    if (bindingChecking)
        return;

    auto& state = apvts.state;
    const bool live = currentIp.isNotEmpty() && state.getProperty (DEVICE_IP).toString() == currentIp
                   && static_cast<int> (state.getProperty (DEVICE_PORT)) > 0 && ! reportsMissing()
                   && static_cast<int> (state.getProperty (REPORT_PORT_BUSY, 0)) == 0;
    state.setProperty (CONNECTION, live, nullptr);
}

int PluginProcessor::readReportPortOf (const juce::String& ip)
{
    // The finder's own port query publishes a failure as DEVICE_PORT -1, which would close the report socket
    // of whatever unit is bound by the time it lands; this read tells only its caller.
    const auto response = tcpIp->fetch ("/info", ip, [] { return StopAsk::callerAskedToStop(); });
    return response.received() ? DeviceFinder::portFromInfo (response.text).port : -1;
}

void PluginProcessor::followUnitLink (const juce::String& ip, const juce::String& serial)
{
    // Every instance of the process bound to this unit shares its checks; each applies their results to its
    // own binding, on the message thread.
    unitLink.reset();
    if (ip.isEmpty())
        return;

    auto weakThis = selfReference;
    unitLink = UnitLinks::join (ip, serial, [weakThis, ip] (const UnitLinks::Check& check)
    {
        juce::MessageManager::callAsync ([weakThis, ip, check]
        {
            if (auto* self = weakThis.get())
                self->applyUnitCheck (ip, check);
        });
    });
}

void PluginProcessor::checkSilentUnit (bool reportPortBusy)
{
    // While reports stay away, the unit's link checks it: a unit that no longer answers at its address is
    // let go (and searched for), one that answers is asked for its report port again. Whichever instance
    // asks when the link's cadence allows runs the check; the others take its result. A program whose report
    // port another one holds checks the unit at the longest pause only: it is the port that keeps it deaf.
    if (! holdsSettledBinding() || ! reportsMissing() || unitLink == nullptr || unitLink->address() != currentIp)
        return;

    auto pending = unitLink->claimCheck (reportPortBusy ? UnitLinks::longestIntervalMs : 0);
    if (pending == nullptr)
        return;

    networkTasks.addJob ([this, pending, ip = currentIp]
    {
        // One request while the unit answers: its "/info" page shows it is there and names its report port.
        // Only a page that cannot be had is followed by up to three probes, to tell a unit that is gone.
        const auto shouldExit = [] { return StopAsk::callerAskedToStop(); };
        const auto info = tcpIp->fetch ("/info", ip, shouldExit);
        bool answers = info.received();
        const int port = answers ? DeviceFinder::portFromInfo (info.text).port : 0;
        for (int attempt = 0; attempt < 3 && ! answers && ! StopAsk::callerAskedToStop(); ++attempt)
            answers = tcpIp->probeAddress (ip, shouldExit) >= 1;

        // A check cut short says nothing about the unit: dropping it lets another instance check at once.
        if (! StopAsk::callerAskedToStop())
            pending->complete (answers, port);
    });
}

void PluginProcessor::applyUnitCheck (const juce::String& ip, const UnitLinks::Check& check)
{
    // The check counts only for the binding it was made for: the same address, settled, and made before the
    // check began. Reports that came back meanwhile outweigh a check that found no answer.
    if (currentIp != ip || bindingChecking || check.startedMs < boundAtMs)
        return;

    if (check.answers && check.port > 0)
        apvts.state.setProperty (DEVICE_PORT, check.port, nullptr);
    else if (! check.answers && reportsMissing())
        forgetUnitAndSearch();
}

void PluginProcessor::watchForOwnUnit()
{
    // While the unit is away, the first search of any instance of the process that hears it starts this
    // one's own search at once, instead of at its backed-off cadence. Once: should that search not bind it,
    // the cadence goes on as before.
    unitWatch.reset();
    const auto serial = getOwnUnitSerial();
    if (serial.isEmpty())
        return;

    unitWatch = UnitLinks::watchFor (serial, [weakThis = selfReference]
    {
        juce::MessageManager::callAsync ([weakThis]
        {
            auto* self = weakThis.get();
            if (self == nullptr || self->unitWatch == nullptr)
                return;

            self->unitWatch.reset();
            if (self->currentIp.isNotEmpty())
                return;

            self->awaitBackoff.reset();
            self->lastReconnectStartMs = juce::Time::currentTimeMillis();
            self->kickReconnect();
        });
    });
}

juce::String PluginProcessor::searchForMovedUnit (const juce::String& boundIp, const juce::String& serial)
{
    // One discovery, shared with every instance searching now, tells whether the unit answers at another
    // address (a new lease). At its own address its link checks it, so nothing is read from it here; a reply
    // from there after the link found no answer is a sign of it.
    const InterruptibleLock searching (reconnectSearchLock, [] { return StopAsk::callerAskedToStop(); });
    if (! searching.isHeld() || StopAsk::callerAskedToStop() || broadcast->broadcastToAllInterfaces() < 1 || StopAsk::callerAskedToStop())
        return {};

    const auto found = broadcast->getResults();
    for (int i = 0; i < found.deviceCount; ++i)
        UnitLinks::unitSeen (found.serialList[i]);

    juce::String elsewhere;
    for (int i = 0; i < found.deviceCount; ++i)
    {
        if (found.serialList[i] != serial || found.ipList[i].isEmpty())
            continue;
        if (found.ipList[i] == boundIp)
        {
            juce::MessageManager::callAsync ([weakThis = selfReference, boundIp]
            {
                if (auto* self = weakThis.get(); self != nullptr && self->unitLink != nullptr && self->unitLink->address() == boundIp)
                    self->unitLink->unitAnsweredDiscovery();
            });
            return {};
        }
        if (elsewhere.isEmpty())
            elsewhere = found.ipList[i];
    }

    return elsewhere;
}

} // namespace MVW
