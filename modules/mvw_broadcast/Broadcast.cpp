#include "modules/mvw_broadcast/Broadcast.h"
#include "modules/logging/DiagnosticLog.h"
#include "modules/threading/InterruptibleLock.h"
#include "modules/threading/StopAsk.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/vocabulary/Identifiers.h"
#include "platform/NetworkInterfaces.h"
#include "platform/UdpSocket.h"

#include <algorithm>
#include <vector>

namespace MVW
{

namespace
{
    // Exchanges end on their own within about 11 s; this only guards against a job that never reports.
    constexpr double searchWaitLimitMs = 60000.0;
    // A state-change line names this many units at most; the rest are counted.
    constexpr int unitsNamedInLog = 8;

    juce::String listOfUnits (const juce::StringArray& units)
    {
        juce::StringArray named;
        for (int i = 0; i < juce::jmin (units.size(), unitsNamedInLog); ++i)
            named.add (units[i]);

        auto text = named.joinIntoString (", ");
        if (units.size() > unitsNamedInLog)
            text << " and " << (units.size() - unitsNamedInLog) << " more";
        return text;
    }
} // namespace

//==============================================================================
Broadcast::Broadcast (juce::String name, juce::ValueTree& stateToUse)
    : deviceName (std::move (name)),
      stateAccess (StateTreeAccess::of (stateToUse)),
      state (stateToUse)
{
    state.addListener (this);

    // The device list lives in the tree; a tree that already has one (a restored or carried-over tree) keeps it.
    if (state.isValid())
        state.getOrCreateChildWithName (DEVICE_IP_LIST, nullptr);
}

Broadcast::~Broadcast()
{
    state.removeListener (this);

    shuttingDown = true;
    abandonSearch = true;
    // Every wait of the jobs ends soon once the search is abandoned, so they are waited for in full: they
    // use this object.
    workers.removeJobsOf (this, -1);
    masterReference.clear();
}

//==============================================================================
int Broadcast::broadcastToAllInterfaces()
{
    // A second search waits for the running one; the wait gives up when the caller is asked to exit.
    const InterruptibleLock searching (searchLock, [this] { return shuttingDown || StopAsk::callerAskedToStop(); });
    if (! searching.isHeld())
        return -1;

    abandonSearch = shuttingDown.load();

    publishPropertyAsync (BROADCAST, true);

    {
        const juce::ScopedLock sl (listLock);
        deviceCount = 0;
        keptBeyondCap = 0;
    }
    publishPropertyAsync (DEVICE_COUNT, 0);

    std::vector<sva::platform::Ipv4InterfaceAddress> interfaces;
    if (! sva::platform::listIpv4Interfaces (interfaces) || interfaces.empty() || shuttingDown)
    {
        noteOutcome (SearchOutcome::noInterface);
        publishListSnapshotAsync();
        publishPropertyAsync (BROADCAST, false);
        return -1;
    }

    // One target per interface address: its socket binds port 4028 on that address, so the unit's reply,
    // sent to the address the request came from, comes back to the socket that asked.
    std::vector<DiscoveryExchange::Target> targets;
    for (const auto& entry : interfaces)
        targets.push_back ({ sva::platform::broadcastAddressOf (entry), entry.address });

    const auto results = runExchange (targets);

    if (std::find (results.begin(), results.end(), 1) != results.end())
        publishPropertyAsync (CONNECTION, 1);

    // A search cut short by its caller says nothing about who answers: it changes neither the log nor the
    // busy port.
    const bool allBusy = ! results.empty() && std::all_of (results.begin(), results.end(), [] (int r) { return r == 10; });
    if (! stopRequested())
        noteOutcome (allBusy ? SearchOutcome::portBusy
                             : (getResults().deviceCount > 0 ? SearchOutcome::unitsAnswered : SearchOutcome::nothingAnswered));

    publishListSnapshotAsync();
    publishPropertyAsync (BROADCAST, false);
    return 1;
}

std::vector<int> Broadcast::runExchange (const std::vector<DiscoveryExchange::Target>& targets)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    return DiscoveryExchange::search (targets,
                                      [this] (const char* bytes, std::size_t size, juce::uint32 sender)
                                      { handleReply (bytes, size, sender); },
                                      [this, started]
                                      {
                                          return stopRequested()
                                              || juce::Time::getMillisecondCounterHiRes() - started > searchWaitLimitMs;
                                      });
}

void Broadcast::noteOutcome (SearchOutcome outcome)
{
    const bool busy = outcome == SearchOutcome::portBusy;
    if (busy || busyPort.load() != 0)
    {
        busyPort = busy ? localPort : 0;
        publishPropertyAsync (DISCOVERY_PORT_BUSY, busyPort.load());
    }

    juce::StringArray answering;
    {
        const juce::ScopedLock sl (listLock);
        for (int i = 0; i < deviceCount; ++i)
            answering.add (serialList[i] + " at " + ipList[i]);
    }

    // The order replies arrive in changes from search to search; the set of units is what counts.
    answering.sort (false);

    logChangeOfOutcome (outcome, answering);
}

void Broadcast::logChangeOfOutcome (SearchOutcome outcome, const juce::StringArray& answering)
{
    // A search that keeps failing, or keeps finding the same units, says nothing new: only changes are
    // written, so a unit that stays away for hours costs a few lines, not two a second.
    if (outcome == lastOutcome && answering == lastAnswering)
        return;

    juce::StringArray lost;
    for (const auto& unit : lastAnswering)
        if (! answering.contains (unit))
            lost.add (unit);

    juce::StringArray found;
    for (const auto& unit : answering)
        if (! lastAnswering.contains (unit))
            found.add (unit);

    lastOutcome = outcome;
    lastAnswering = answering;

    log ("Start Broadcast To All Interfaces", __LINE__);

    // A search that could not start (no usable interface) writes no end line.
    if (outcome == SearchOutcome::noInterface)
        return;

    log ("Ended Broadcast To All Interfaces", __LINE__);

    if (! found.isEmpty())
        log ("Units answering the broadcast: " + listOfUnits (found), __LINE__);
    if (! lost.isEmpty())
        log ("Units no longer answering the broadcast: " + listOfUnits (lost), __LINE__);
    if (outcome == SearchOutcome::nothingAnswered)
        log ("No unit answers the broadcast; searching on, and logging again when that changes", __LINE__);
    if (outcome == SearchOutcome::portBusy)
        log ("Discovery port " + juce::String (localPort) + " is busy: another program on this computer holds it", __LINE__);
}

void Broadcast::log (const juce::String& message, int line) const
{
    writeLog (1, message, __FILE__, line, deviceName.toStdString());
}

bool Broadcast::stopRequested() const
{
    return abandonSearch || shuttingDown || StopAsk::callerAskedToStop();
}

//==============================================================================
int Broadcast::sendAndCollect (juce::uint32 broadcastAddress, juce::uint32 localAddress)
{
    const auto results = runExchange ({ { broadcastAddress, localAddress } });
    publishPropertyAsync (BROADCAST, false);
    return results.empty() ? -6 : results.front();
}

std::optional<juce::String> Broadcast::serialOfReply (const char* bytes, std::size_t size, const juce::String& name)
{
    // The reply text is the bytes up to the first zero byte, read as UTF-8, or one character per byte when
    // they are not valid UTF-8, so a stray datagram can never yield a malformed string.
    const auto text = BoundedText::fromNetworkBytes (bytes, size);
    if (! replyNamesDevice (text, name))
        return std::nullopt;

    // A reply without a serial number ("SVA", "SVA:") names no unit that could be told apart from another
    // or bound again later. A serial number with control characters would be stored in the state and its
    // files as it is.
    const auto serial = serialFromReply (text);
    if (text.indexOfChar (':') < 0 || serial.trim().isEmpty() || ! BoundedText::isPrintable (serial))
        return std::nullopt;
    return serial;
}

void Broadcast::handleReply (const char* bytes, std::size_t size, juce::uint32 senderAddress)
{
    const auto taken = serialOfReply (bytes, size, deviceName);
    if (! taken.has_value())
        return;

    const auto& serial = *taken;
    const juce::String ip (sva::platform::ipv4ToText (senderAddress));

    const juce::ScopedLock sl (listLock);

    // A flood of replies with ever new serial numbers ends here: each kept unit costs a comparison per
    // later reply, a "/dinfo" request and an entry in the state. The unit this instance is bound to is
    // kept all the same, so that no flood can hide it.
    const bool beyondCap = deviceCount >= maximumUnits;
    if (beyondCap)
    {
        const bool wanted = serial == wantedSerial || serial == stateAccess->read (SERIAL).toString();
        if (! wanted || keptBeyondCap >= maximumWantedBeyondCap)
            return;
    }

    lastSerial = serial;

    for (int i = 0; i < deviceCount; ++i)
        if (ipList[i] == ip && serialList[i] == serial)
            return;

    if (beyondCap)
        ++keptBeyondCap;

    if (stateAccess->read (SERIAL).toString().isEmpty())
    {
        publishPropertyAsync (SERIAL, serial);
        foundIp = ip;
    }

    ipList.set (deviceCount, ip);
    serialList.set (deviceCount, serial);
    ++deviceCount;
    publishPropertyAsync (DEVICE_COUNT, deviceCount);
}

bool Broadcast::replyNamesDevice (const juce::String& replyText, const juce::String& name)
{
    return replyText.indexOfWholeWord (name) >= 0;
}

juce::String Broadcast::serialFromReply (const juce::String& replyText)
{
    const auto colon = replyText.indexOfChar (':');
    return replyText.substring (colon + 3, colon + 13);
}

void Broadcast::setWantedSerial (const juce::String& serial)
{
    const juce::ScopedLock sl (listLock);
    wantedSerial = serial;
}

Broadcast::Results Broadcast::getResults() const
{
    const juce::ScopedLock sl (listLock);
    Results results;
    results.deviceCount = deviceCount;
    results.ipList = ipList;
    results.serialList = serialList;
    results.foundIp = foundIp;
    return results;
}

//==============================================================================
void Broadcast::publishPropertyAsync (const juce::Identifier& property, const juce::var& value)
{
    stateAccess->publish (property, value);
}

void Broadcast::publishListSnapshotAsync()
{
    juce::StringArray ips, serials;
    {
        const juce::ScopedLock sl (listLock);
        for (int i = 0; i < deviceCount; ++i)
        {
            ips.add (ipList[i]);
            serials.add (serialList[i]);
        }
    }

    juce::MessageManager::callAsync ([self = juce::WeakReference<Broadcast> (this), ips, serials]
    {
        if (auto* broadcaster = self.get())
            broadcaster->rebuildDeviceList (ips, serials);
    });
}

void Broadcast::rebuildDeviceList (const juce::StringArray& ips, const juce::StringArray& serials)
{
    // A preset load replaces the whole tree and carries a device list into the new one, so the list to
    // refill is always looked up in the tree as it is now.
    auto tree = stateAccess->handle();
    if (! tree.isValid())
        return;

    auto list = tree.getOrCreateChildWithName (DEVICE_IP_LIST, nullptr);

    // The unit the plug-in is bound to, or waits for, stays choosable while it does not answer a search.
    // While it is away the tree holds no address for it: its entry says where it was last.
    auto knownSerial = tree.getProperty (SERIAL).toString();
    auto knownIp = tree.getProperty (DEVICE_IP).toString();
    if (knownIp.isEmpty())
    {
        {
            const juce::ScopedLock sl (listLock);
            knownSerial = wantedSerial;
        }
        if (knownSerial.isNotEmpty())
            knownIp = list.getChildWithProperty (SERIAL, knownSerial).getProperty (DEVICE_IP).toString();
    }

    for (int i = list.getNumChildren(); --i >= 0;)
        list.removeChild (i, nullptr);

    const auto addEntry = [&list] (const juce::String& ip, const juce::String& serial)
    {
        juce::ValueTree entry (DEVICE_IP);
        entry.setProperty (DEVICE_IP, ip, nullptr);
        entry.setProperty (SERIAL, serial, nullptr);
        list.appendChild (entry, nullptr);
    };

    for (int i = 0; i < ips.size(); ++i)
        addEntry (ips[i], serials[i]);

    if (knownIp.isNotEmpty() && knownSerial.isNotEmpty() && ! serials.contains (knownSerial))
        addEntry (knownIp, knownSerial);
}

//==============================================================================
namespace
{
    /** One task of runOnPool: counts itself out when it has run, or when the pool drops it unrun. */
    class PoolTask : public SharedWorkers::Job
    {
    public:
        PoolTask (const void* owner, std::function<void()> taskToRun, std::shared_ptr<std::atomic<int>> pendingCount)
            : SharedWorkers::Job ("Broadcast pool task", owner), task (std::move (taskToRun)), pending (std::move (pendingCount)) {}

        ~PoolTask() override { pending->fetch_sub (1); }

        JobStatus runJob() override
        {
            task();
            return jobHasFinished;
        }

    private:
        std::function<void()> task;
        std::shared_ptr<std::atomic<int>> pending;
    };
} // namespace

void Broadcast::runOnPool (std::vector<std::function<void()>> tasks)
{
    auto pending = std::make_shared<std::atomic<int>> (static_cast<int> (tasks.size()));

    for (auto& task : tasks)
        workers.addJob (new PoolTask (this, std::move (task), pending));

    // Each task bounds its own time; this limit only guards against one that never ends.
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + searchWaitLimitMs;
    while (pending->load() > 0 && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        juce::Thread::sleep (5);
}

void Broadcast::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == TCP_QUIT && tree == stateAccess->handle())
        publishPropertyAsync (BROADCAST_DOWN, true);
}

//==============================================================================
Broadcast::BroadcastJob::BroadcastJob (juce::String name, Broadcast& ownerToUse, juce::uint32 broadcastAddressToUse,
                                       juce::uint32 localAddressToUse, Callback callback)
    : SharedWorkers::Job (name, &ownerToUse),
      owner (ownerToUse),
      broadcastAddress (broadcastAddressToUse),
      localAddress (localAddressToUse),
      onFinished (std::move (callback))
{
}

Broadcast::BroadcastJob::~BroadcastJob()
{
    // A job removed from the queue before it ran still reports, so that the search waiting for it ends.
    if (! reported)
        report (false, {}, {});
}

void Broadcast::BroadcastJob::report (bool ok, const juce::String& ip, const juce::String& serial)
{
    reported = true;
    if (onFinished)
        onFinished (ok, ip, serial);
}

juce::ThreadPoolJob::JobStatus Broadcast::BroadcastJob::runJob()
{
    {
        const juce::ScopedLock sl (owner.listLock);
        owner.lastSerial = {};
    }

    const bool ok = owner.sendAndCollect (broadcastAddress, localAddress) == 1;

    juce::String ip, serial;
    {
        const juce::ScopedLock sl (owner.listLock);
        ip = owner.foundIp;
        serial = owner.lastSerial;
    }

    if (ok)
        report (true, ip, serial);
    else
        report (false, {}, {});

    return jobHasFinished;
}

} // namespace MVW
