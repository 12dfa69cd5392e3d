// Which unit the plug-in talks to: the reconnect job, applying its result, binding, rescanning, the 1 s
// timer and the connection branches of the state-tree listener.
#include "plugin/processor/PluginProcessor.h"
#include "modules/threading/InterruptibleLock.h"
#include "modules/threading/StopAsk.h"
#include "modules/mvw_broadcast/Broadcast.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "plugin/processor/ParameterIds.h"
#include "modules/vocabulary/Identifiers.h"

namespace MVW
{

namespace
{
    constexpr std::int64_t reconnectIntervalMs = 5000;

    /** The unit's serial number, or "Error", within the time a search gives one unit's page. */
    juce::String readSerialWithinLimit (DeviceFinder& finder, const juce::String& ip)
    {
        const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + DeviceFinder::discoveryReadLimitMs;
        return finder.GetSerialFromDevice (ip, [giveUpAt]
        {
            return StopAsk::callerAskedToStop() || juce::Time::getMillisecondCounterHiRes() > giveUpAt;
        });
    }

    /** A reconnect job's search and its read of the results, kept together; false when nothing was found or
        the job was asked to exit. Reconnect jobs run side by side (a rescan starts one while another
        searches): the searches take turns inside the finder, and the lock here keeps each job's read with its
        own search, so that another job's search cannot empty the lists in between. */
    bool searchAndReadResults (juce::CriticalSection& lock, DeviceFinder& finder, Broadcast& broadcast,
                               bool storedAddressChecked, Broadcast::Results& found, juce::String& finderChoice)
    {
        const InterruptibleLock searching (lock, [] { return StopAsk::callerAskedToStop(); });
        if (! searching.isHeld() || StopAsk::callerAskedToStop() || finder.findDevice (storedAddressChecked) == -1)
            return false;

        finderChoice = finder.getChosenIp();

        found = broadcast.getResults();
        for (int i = 0; i < found.deviceCount; ++i)
            UnitLinks::unitSeen (found.serialList[i]);
        return true;
    }
} // namespace

juce::String PluginProcessor::getKnownSerial() const { return binding.knownSerial(); }
void PluginProcessor::setKnownSerial (const juce::String& serial) { binding.setKnownSerial (serial); }
juce::String PluginProcessor::getOwnUnitSerial() const { return binding.ownSerial(); }

//==============================================================================
void PluginProcessor::timerCallback()
{
    // Unbound, a search starts at the cadence below; bound with the reports missing, the unit is checked at
    // its address and searched for by its serial number, since it may have moved; otherwise nothing. A
    // program whose report port another one holds checks the port (the receiver does), and the unit only at
    // the longest pause.
    const bool bound = holdsSettledBinding();
    if (bound)
    {
        updateConnectionFlag();
        if (! reportsMissing())
            return;

        const bool reportPortBusy = static_cast<int> (apvts.state.getProperty (REPORT_PORT_BUSY, 0)) > 0;
        checkSilentUnit (reportPortBusy);
        if (reportPortBusy)
            return;
    }
    else if (currentIp.isNotEmpty())
        return; // a binding is being checked

    if (reconnectPending.load())
        return;

    // While the unit this instance follows is away, it is looked for soon after it went (a second between
    // searches), backing off to the usual five seconds while nothing changes; any sign of it starts a
    // search at once.
    const auto now = juce::Time::currentTimeMillis();
    const bool awaitingOwnUnit = ! bound && getOwnUnitSerial().isNotEmpty();
    if (now - lastReconnectStartMs >= (awaitingOwnUnit ? awaitBackoff.intervalMs() : reconnectIntervalMs))
    {
        lastReconnectStartMs = now;
        if (awaitingOwnUnit)
            awaitBackoff.stepped();
        kickReconnect (bound);
    }
}

void PluginProcessor::forgetUnitAndSearch()
{
    awaitBackoff.reset();
    connectTo ({});
    binding.addressLost();
    watchForOwnUnit();
    apvts.state.setProperty (CONNECTION, false, nullptr);
    apvts.state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    lastReconnectStartMs = 0;
    kickReconnect();
}

void PluginProcessor::kickReconnect (bool searchFirst)
{
    if (reconnectPending.exchange (true))
        return;

    // The tree tells its listeners of a change newest first, so the mirror hears of it after this
    // processor: a job started from inside a change must find the value that change announced.
    treeMirror->refresh();

    reconnectPool.addJob ([this, searchFirst] { attemptReconnect (searchFirst); });
}

void PluginProcessor::attemptReconnect (bool searchFirst)
{
    juce::String chosenIp, chosenSerial;

    const int generation = binding.generation();
    const auto storedIp = treeMirror->read (DEVICE_IP).toString();
    const auto ownSerial = binding.requiredSerial();
    const auto knownSerialNow = getKnownSerial();
    const auto wantedSerial = ownSerial.isNotEmpty() ? ownSerial
                                                     : (knownSerialNow.isNotEmpty() ? knownSerialNow : treeMirror->read (SERIAL).toString());
    const bool storedAddressChecked = storedIp.isNotEmpty() && wantedSerial.isNotEmpty();

    // A bound unit whose reports stopped may have moved: the search by its serial number goes first, since
    // the old address may now be nobody's and cost the connect time-out (the unit's link asks it anyway).
    // Only a unit that answers elsewhere is read.
    const bool lookingForMovedUnit = searchFirst && storedAddressChecked && ownSerial.isNotEmpty();
    if (lookingForMovedUnit)
    {
        if (const auto movedTo = searchForMovedUnit (storedIp, ownSerial); movedTo.isNotEmpty())
        {
            const auto answer = readSerialWithinLimit (*deviceFinder, movedTo);
            if (answer == ownSerial)
            {
                chosenIp = movedTo;
                chosenSerial = answer;
            }
        }
    }
    else if (storedAddressChecked && ! searchFirst)
    {
        const auto answer = readSerialWithinLimit (*deviceFinder, storedIp);
        if (answer != "Error" && answer == wantedSerial)
        {
            chosenIp = storedIp;
            chosenSerial = answer;
        }
    }

    Broadcast::Results found;
    juce::String finderChoice;
    if (chosenIp.isEmpty() && ! lookingForMovedUnit
        && searchAndReadResults (reconnectSearchLock, *deviceFinder, *broadcast, storedAddressChecked, found, finderChoice))
    {
        struct Candidate { juce::String ip, serial; };
        std::vector<Candidate> candidates;
        const auto add = [&candidates] (const juce::String& ip, const juce::String& serial)
        {
            for (const auto& candidate : candidates)
                if (candidate.ip == ip)
                    return;
            candidates.push_back ({ ip, serial });
        };

        // Read again: a host state restored while the search ran names the unit it wants. Then the unit the
        // finder took, then every other unit whose page the search could read.
        if (const auto wanted = getKnownSerial(); wanted.isNotEmpty())
            for (int i = 0; i < found.deviceCount; ++i)
                if (found.serialList[i] == wanted && found.ipList[i].isNotEmpty())
                    add (found.ipList[i], wanted);

        if (finderChoice.isNotEmpty())
            add (finderChoice, deviceFinder->serialReadInLastSearch (finderChoice));

        for (int i = 0; i < found.deviceCount; ++i)
            if (found.ipList[i].isNotEmpty() && deviceFinder->serialReadInLastSearch (found.ipList[i]).isNotEmpty())
                add (found.ipList[i], found.serialList[i]);

        if (candidates.empty() && found.deviceCount == 0)
        {
            const auto fallbackIp = found.foundIp.isNotEmpty() ? found.foundIp : tcpIp->getConnectedIp();
            if (fallbackIp.isNotEmpty())
                add (fallbackIp, {});
        }

        // The first candidate that answers with its serial number is taken; one that fails leads to the
        // next. Each is given a bounded time, so that a unit that answers a byte at a time holds up nothing
        // for long.
        for (const auto& candidate : candidates)
        {
            if (StopAsk::callerAskedToStop())
                break;
            if (ownSerial.isNotEmpty() && candidate.serial.isNotEmpty() && candidate.serial != ownSerial)
                continue;

            const auto answer = readSerialWithinLimit (*deviceFinder, candidate.ip);

            if (answer != "Error" && answer.isNotEmpty())
            {
                chosenIp = candidate.ip;
                chosenSerial = answer;
                break;
            }
        }
    }

    // A plug-in bound to a unit, or waiting for the unit its project names, takes no other by itself.
    if (! binding.accepts (chosenSerial))
        chosenIp = {};

    auto weakThis = selfReference;

    if (chosenIp.isEmpty() || StopAsk::callerAskedToStop())
    {
        // A discovery that heard something publishes CONNECTION true even when no unit was taken. Posted
        // after the finder's own writes, so it lands after them.
        juce::MessageManager::callAsync ([weakThis]
        {
            if (auto* self = weakThis.get())
                self->updateConnectionFlag();
        });

        reconnectPending = false;
        return;
    }

    const int port = deviceFinder->queryDevicePort (chosenIp);

    juce::MessageManager::callAsync ([weakThis, result = ReconnectResult { chosenIp, chosenSerial, port, generation }]
    {
        if (auto* self = weakThis.get())
            self->applyReconnectResult (result);
    });
}

void PluginProcessor::applyReconnectResult (const ReconnectResult& result)
{
    auto& state = apvts.state;

    // A search that began before the user chose a unit, or that found a unit other than the one this
    // instance is bound to (or waits for), binds nothing.
    if (result.choiceGeneration != binding.generation() || ! binding.accepts (result.serial))
    {
        reconnectPending = false;
        updateConnectionFlag();
        return;
    }

    // Already bound there (a second search found the unit that the first had already bound): only its
    // report port may have changed.
    if (currentIp.isNotEmpty() && currentIp == result.ip && ! reconnectBindingInFlight
        && state.getProperty (SERIAL).toString() == result.serial)
    {
        if (result.port > 0)
            state.setProperty (DEVICE_PORT, result.port, nullptr);
        state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
        updateConnectionFlag();
        reconnectPending = false;
        return;
    }

    applyingReconnectResult = true;

    state.setProperty (DEVICE_IP, result.ip, nullptr);
    if (result.port > 0)
        state.setProperty (DEVICE_PORT, result.port, nullptr);
    state.setProperty (SERIAL, result.serial, nullptr);
    state.setProperty (CONNECTION, result.port > 0, nullptr);
    state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);

    applyingReconnectResult = false;

    // The rest follows once the unit has answered (or not): finishReconnectResult.
    startBinding (result.ip, result, {});
}

void PluginProcessor::finishReconnectResult (const ReconnectResult& result)
{
    auto& state = apvts.state;

    // A unit that no longer answers leaves the plug-in unbound: let the timer go on searching.
    if (currentIp.isEmpty())
        state.setProperty (CONNECTION, false, nullptr);

    if (stateRestored && result.port > 0 && result.serial == getKnownSerial())
    {
        const int httpPort = state.getProperty (HTTP_PORT, 80);
        for (auto* parameter : getParameters())
        {
            auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (withId == nullptr || withId->getParameterID() == ParameterIds::styleGreen)
                continue;

            knobBatch.enqueue (withId->getParameterID(), withId->convertFrom0to1 (withId->getValue()), result.ip, httpPort);
        }

        stateRestored = false;

        // Binding raised PLUGIN_INIT, so the unit's next report would be taken whole and undo the project's
        // values with the unit's old positions before these requests arrive. The project wins: from now on
        // only knobs held on the unit's panel move the parameters.
        pluginInitValue = false;
    }
}

void PluginProcessor::connectTo (const juce::String& ip, std::function<void (bool answered)> whenChecked)
{
    // Binding an address is the user's choice of unit (the menu's "Change Device" and "Set IP Manually");
    // forgetting the binding is not.
    if (ip.isNotEmpty())
    {
        // A unit a project named and that never answered stops being named: the user has chosen instead.
        const auto awaited = binding.namedSerial();
        binding.userChooses();
        if (awaited.isNotEmpty() && apvts.state.getProperty (SERIAL).toString() == awaited)
            apvts.state.setProperty (SERIAL, "", nullptr);
    }

    startBinding (ip, std::nullopt, std::move (whenChecked));
}

void PluginProcessor::startBinding (const juce::String& ip, const std::optional<ReconnectResult>& fromReconnect,
                                    std::function<void (bool answered)> whenChecked)
{
    if (ip.isNotEmpty())
        tcpIp->setConnectedIp (ip);

    // A reconnect result whose binding is overtaken by a binding of another kind ends its cycle here.
    if (reconnectBindingInFlight && ! fromReconnect)
        reconnectPending = false;

    currentIp = ip;
    reconnectBindingInFlight = fromReconnect.has_value();
    bindingChecking = currentIp.isNotEmpty();

    if (unitLink != nullptr && unitLink->address() != currentIp)
        unitLink.reset();

    if (currentIp.isEmpty())
    {
        // Forgetting the unit supersedes a binding still being checked.
        unitChecks.supersede (SupersedingTasks::Kind::bind);
        return;
    }

    tcpIp->setConnectedIp (ip);

    // The probe waits up to 5 s for an absent unit: a worker runs it, the message thread takes the answer.
    auto weakThis = selfReference;
    unitChecks.start (SupersedingTasks::Kind::bind, [this, weakThis, ip, fromReconnect, whenChecked]
    {
        const bool answered = tcpIp->probeAddress (ip) >= 1;

        // A unit chosen by address: which unit it is decides what the plug-in stays with from now on.
        const auto serialRead = (answered && ! fromReconnect) ? deviceFinder->GetSerialFromDevice (ip) : juce::String();

        return SupersedingTasks::Outcome ([weakThis, ip, answered, fromReconnect, whenChecked, serialRead] (bool latest)
        {
            auto* self = weakThis.get();
            if (self == nullptr || ! latest)
                return;

            self->finishBinding (ip, answered, fromReconnect, serialRead);
            if (whenChecked)
                whenChecked (answered);
        });
    });
}

void PluginProcessor::finishBinding (const juce::String& ip, bool answered, const std::optional<ReconnectResult>& fromReconnect,
                                     const juce::String& serialRead)
{
    // The DEVICE_IP writes below belong to the reconnect result: its listener must not start another job.
    if (fromReconnect)
        applyingReconnectResult = true;

    auto& state = apvts.state;
    bindingChecking = false;

    if (! answered)
    {
        state.setProperty (DEVICE_IP, "", nullptr);
        currentIp = {};
        binding.addressLost();
        pluginInitValue = true;
    }
    else
    {
        const auto entry = state.getChildWithName (DEVICE_IP_LIST).getChildWithProperty (DEVICE_IP, ip);
        auto serial = entry.getProperty (SERIAL).toString();
        if (fromReconnect && fromReconnect->serial.isNotEmpty())
            serial = fromReconnect->serial;
        else if (serialRead.isNotEmpty() && serialRead != "Error")
            serial = serialRead;

        if (serial.isNotEmpty())
        {
            state.setProperty (SERIAL, serial, nullptr);
            setKnownSerial (serial);
        }

        // From now on this instance stays with this unit.
        binding.bound (ip, serial);
        unitWatch.reset();
        boundAtMs = juce::Time::currentTimeMillis();
        awaitBackoff.reset();
        followUnitLink (ip, serial);
        listBoundUnit (ip, serial);

        owedKnobs.unitBound (ip, state.getProperty (SERIAL).toString());

        // Stale reports go and PLUGIN_INIT rises before DEVICE_IP announces the unit, so that the receiver
        // starts on the new address while the next report is taken whole.
        currentIp = ip;
        state.setProperty (UDP_JSON_DATA_KNOBS, "", nullptr);
        state.setProperty (UDP_JSON_DATA_COMP, "", nullptr);
        pluginInitValue = true;
        state.setProperty (DEVICE_IP, ip, nullptr);

        // Here the plug-in is bound to the unit at ip.
    }

    if (fromReconnect)
    {
        reconnectBindingInFlight = false;
        finishReconnectResult (*fromReconnect);
        applyingReconnectResult = false;
        reconnectPending = false;
    }

    updateConnectionFlag();
}

void PluginProcessor::listBoundUnit (const juce::String& ip, const juce::String& serial)
{
    // The unit the plug-in is bound to stays choosable in the menu, also when it was bound again without a
    // discovery, or after a discovery that it did not answer.
    if (serial.isEmpty())
        return;

    auto list = apvts.state.getOrCreateChildWithName (DEVICE_IP_LIST, nullptr);
    for (const auto& entry : list)
        if (entry.getProperty (SERIAL).toString() == serial)
        {
            if (entry.getProperty (DEVICE_IP).toString() != ip)
                juce::ValueTree (entry).setProperty (DEVICE_IP, ip, nullptr);
            return;
        }

    juce::ValueTree entry (DEVICE_IP);
    entry.setProperty (DEVICE_IP, ip, nullptr);
    entry.setProperty (SERIAL, serial, nullptr);
    list.appendChild (entry, nullptr);
}

void PluginProcessor::rescanDevices()
{
    // A binding still being checked belongs to the search that this one replaces.
    unitChecks.supersede (SupersedingTasks::Kind::bind);
    reconnectBindingInFlight = false;
    bindingChecking = false;

    auto& state = apvts.state;
    if (const auto serial = state.getProperty (SERIAL).toString(); serial.isNotEmpty())
        setKnownSerial (serial);

    // The user's own search: the known unit first, and another one only when the known one does not answer.
    binding.userChooses();

    lastReconnectStartMs = 0;
    state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    state.setProperty (DEVICE_IP, "", nullptr);
    state.setProperty (DEVICE_PORT, 0, nullptr);
    state.setProperty (CONNECTION, false, nullptr);

    reconnectPending = false;
    kickReconnect();
}

//==============================================================================
void PluginProcessor::handleConnectionProperty (juce::ValueTree& tree, const juce::Identifier& property)
{
    auto weakThis = selfReference;

    if (property == BROADCAST)
    {
        if (static_cast<bool> (tree.getProperty (BROADCAST)))
            return;

        const auto ip = apvts.state.getProperty (DEVICE_IP).toString();
        if (ip.isEmpty())
            return;

        // The bound unit's port is read by its link's checks, shared with the process's other instances.
        if (unitLink != nullptr && unitLink->address() == ip && holdsSettledBinding())
            return;

        // The port query waits on the network: a worker runs it and the message thread takes the answer, only
        // while the address is still the one asked (a failed read publishes nothing).
        networkTasks.addJob ([this, weakThis, ip]
        {
            const int port = readReportPortOf (ip);
            if (port > 0)
                juce::MessageManager::callAsync ([weakThis, ip, port]
                {
                    if (auto* self = weakThis.get(); self != nullptr && self->apvts.state.getProperty (DEVICE_IP).toString() == ip)
                        self->apvts.state.setProperty (DEVICE_PORT, port, nullptr);
                });
        });
    }
    else if (property == DEVICE_IP)
    {
        if (applyingReconnectResult.load() || tree.getParent().hasType (DEVICE_IP_LIST))
            return;

        const auto ip = tree.getProperty (DEVICE_IP).toString();
        if (ip.trim().isEmpty())
            return;

        tcpIp->setConnectedIp (ip);
        kickReconnect();
    }
    else if (property == UDP_CONNECTED)
    {
        updateConnectionFlag();
        const bool reportsArrive = static_cast<bool> (tree.getProperty (UDP_CONNECTED));
        if (reportsArrive && unitLink != nullptr)
            unitLink->unitHeardFrom();

        // Reports arrive again from the address of a unit the plug-in no longer holds as bound: it is back.
        // Bind it now rather than at the next search: a job of its own asks it who it is, beside any search
        // that is under way.
        if (reportsArrive && currentIp.isEmpty() && apvts.state.getProperty (DEVICE_IP).toString().isNotEmpty())
        {
            lastReconnectStartMs = 0;
            reconnectPending = false;
            kickReconnect();
        }

        // Reports from the bound unit stopped. It may have gone, or moved to another address: search for it
        // by its serial number at once (a program that holds no report port checks the port instead), and
        // have its link check its address. Either answer counts only while the binding it was started for
        // still holds.
        if (reportsArrive || ! holdsSettledBinding()
            || static_cast<int> (apvts.state.getProperty (REPORT_PORT_BUSY, 0)) > 0)
            return;

        lastReconnectStartMs = juce::Time::currentTimeMillis();
        kickReconnect (true);
        checkSilentUnit();
    }
}

void PluginProcessor::valueTreeRedirected (juce::ValueTree& tree)
{
    pluginInitValue.referTo (tree.getPropertyAsValue (PLUGIN_INIT, nullptr));
}

} // namespace MVW
