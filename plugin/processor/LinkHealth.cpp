// Whether the link to the bound unit is live, and the checks of a unit whose reports stopped: each asks
// only the address it was started for and changes nothing once that address is no longer the bound one.
#include "plugin/processor/PluginProcessor.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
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

void PluginProcessor::checkSilentUnit()
{
    // While reports stay away, look again a second later, backing off to five seconds while nothing changes: a unit that no longer answers at its address is let
    // go (and searched for), one that answers is asked for its report port again. The check reads the
    // address it was started for and publishes nothing itself; its answer counts only if that address is
    // still the bound one and no choice was made meanwhile.
    const auto now = juce::Time::currentTimeMillis();
    if (! holdsSettledBinding() || ! reportsMissing() || silentCheckPending.load() || now - lastSilentCheckMs < silentBackoff.intervalMs())
        return;

    lastSilentCheckMs = now;
    silentBackoff.stepped();
    silentCheckPending = true;
    auto weakThis = selfReference;

    networkTasks.addJob ([this, weakThis, ip = currentIp, generation = binding.generation()]
    {
        const auto shouldExit = [] { return StopAsk::callerAskedToStop(); };
        bool answers = false;
        for (int attempt = 0; attempt < 3 && ! answers && ! StopAsk::callerAskedToStop(); ++attempt)
            answers = tcpIp->probeAddress (ip, shouldExit) >= 1;

        const int port = (answers && ! StopAsk::callerAskedToStop()) ? readReportPortOf (ip) : 0;

        juce::MessageManager::callAsync ([weakThis, ip, generation, answers, port]
        {
            auto* self = weakThis.get();
            if (self == nullptr)
                return;

            self->silentCheckPending = false;
            if (self->currentIp != ip || self->bindingChecking || self->binding.generation() != generation)
                return; // the check is about a binding that no longer holds: it changes nothing

            if (answers && port > 0)
                self->apvts.state.setProperty (DEVICE_PORT, port, nullptr);
            else if (! answers)
                self->forgetUnitAndSearch();
        });
    });
}

} // namespace MVW
