#include "modules/mvw_broadcast/Broadcast.h"
#include "modules/logging/DiagnosticLog.h"
#include "modules/threading/InterruptibleLock.h"
#include "modules/threading/PoolThreads.h"
#include "plugin/shared/BoundedText.h"
#include "plugin/shared/Identifiers.h"
#include "platform/NetworkInterfaces.h"
#include "platform/UdpSocket.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace MVW
{

namespace
{
    // Waits are cut into slices this long, so that a request to stop is seen quickly.
    constexpr int waitSliceMs = 10;
    constexpr int firstReplyWaitMs = 1000;
    constexpr int silenceWaitMs = 500;
    // A stream of datagrams that never pauses for 0.5 s would otherwise keep an exchange going for ever.
    constexpr double collectLimitMs = 10000.0;
    // Exchanges end on their own within about 11 s; this only guards against a job that never reports.
    constexpr double searchWaitLimitMs = 60000.0;

    // The plug-in's callers are pool jobs (the reconnect job) or threads; either can be asked to exit.
    bool callerAskedToExit()
    {
        if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob(); job != nullptr && job->shouldExit())
            return true;

        auto* thread = juce::Thread::getCurrentThread();
        return thread != nullptr && thread->threadShouldExit();
    }

    /** 1 when a datagram can be read, 0 when the time passed or a stop was asked for, -1 when the wait failed. */
    template <typename StopPredicate>
    int waitForDatagram (sva::platform::UdpSocket& socket, int timeoutMs, StopPredicate&& stop)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        for (;;)
        {
            if (stop())
                return 0;

            const auto remaining = deadline - juce::Time::getMillisecondCounterHiRes();
            if (remaining <= 0.0)
                return 0;

            const int result = socket.waitUntilReadable (juce::jmin (waitSliceMs, static_cast<int> (std::ceil (remaining))));
            if (result != 0)
                return result;
        }
    }
} // namespace

//==============================================================================
Broadcast::Broadcast (juce::String name, juce::ValueTree& stateToUse)
    : deviceName (std::move (name)),
      stateAccess (stateToUse, { SERIAL }),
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
    pool.removeAllJobs (true, -1);
    endPoolThreads (pool);
    masterReference.clear();
}

//==============================================================================
int Broadcast::broadcastToAllInterfaces()
{
    // A second search waits for the running one; the wait gives up when the caller is asked to exit.
    const InterruptibleLock searching (searchLock, [this] { return shuttingDown || callerAskedToExit(); });
    if (! searching.isHeld())
        return -1;

    writeLog (1, "Start Broadcast To All Interfaces", __FILE__, __LINE__, deviceName.toStdString());
    abandonSearch = shuttingDown.load();

    publishPropertyAsync (BROADCAST, true);

    {
        const juce::ScopedLock sl (listLock);
        deviceCount = 0;
    }
    publishPropertyAsync (DEVICE_COUNT, 0);

    std::vector<sva::platform::Ipv4InterfaceAddress> interfaces;
    if (! sva::platform::listIpv4Interfaces (interfaces) || interfaces.empty() || shuttingDown)
    {
        publishListSnapshotAsync();
        publishPropertyAsync (BROADCAST, false);
        return -1;
    }

    auto pending = std::make_shared<std::atomic<int>> (static_cast<int> (interfaces.size()));

    auto onFinished = [this, pending] (bool ok, const juce::String&, const juce::String&)
    {
        if (ok)
            publishPropertyAsync (CONNECTION, 1);

        if (pending->fetch_sub (1) == 1)
        {
            publishListSnapshotAsync();
            publishPropertyAsync (BROADCAST, false);
        }
    };

    // Each exchange binds port 4028 on its own interface address: the exchanges can then run side by side,
    // and the unit's reply, sent to the address the request came from, reaches the exchange that asked.
    for (const auto& entry : interfaces)
        pool.addJob (new BroadcastJob ("Broadcast Task", *this, sva::platform::broadcastAddressOf (entry),
                                       entry.address, onFinished),
                     true);

    const auto started = juce::Time::getMillisecondCounterHiRes();

    while (pending->load() > 0)
    {
        if (callerAskedToExit() || juce::Time::getMillisecondCounterHiRes() - started > searchWaitLimitMs)
            abandonSearch = true;

        juce::Thread::sleep (5);
    }

    writeLog (1, "Ended Broadcast To All Interfaces", __FILE__, __LINE__, deviceName.toStdString());
    return 1;
}

bool Broadcast::stopRequested() const
{
    return abandonSearch || shuttingDown || callerAskedToExit();
}

//==============================================================================
int Broadcast::sendAndCollect (juce::uint32 broadcastAddress, juce::uint32 localAddress)
{
    const auto finish = [this] (int result)
    {
        publishPropertyAsync (BROADCAST, false);
        return result;
    };

    sva::platform::UdpSocket socket;
    if (! socket.open() || ! socket.enableBroadcast()
        || ! socket.bindTo (localAddress, static_cast<std::uint16_t> (localPort)))
        return finish (10);

    // The send's outcome does not matter: what counts is whether anything answers.
    socket.sendTo (discoveryText, std::strlen (discoveryText), broadcastAddress, static_cast<std::uint16_t> (unitPort));

    const auto stop = [this] { return stopRequested(); };

    if (waitForDatagram (socket, firstReplyWaitMs, stop) != 1)
        return finish (-6);

    const auto collectStarted = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        if (waitForDatagram (socket, silenceWaitMs, stop) != 1
            || juce::Time::getMillisecondCounterHiRes() - collectStarted > collectLimitMs)
            return finish (1);

        char buffer[512];
        std::memset (buffer, 0, sizeof (buffer));
        juce::uint32 sender = 0;
        std::uint16_t senderPort = 0;

        const auto received = socket.receiveFrom (buffer, sizeof (buffer) - 1, sender, senderPort);
        if (received < 0)
            return finish (-5);

        handleReply (buffer, static_cast<std::size_t> (received), sender);
    }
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
    // later reply, a "/dinfo" request and an entry in the state.
    if (deviceCount >= maximumUnits)
        return;

    lastSerial = serial;

    for (int i = 0; i < deviceCount; ++i)
        if (ipList[i] == ip && serialList[i] == serial)
            return;

    if (stateAccess.read (SERIAL).toString().isEmpty())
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
    stateAccess.publish (property, value);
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
    auto tree = stateAccess.handle();
    if (! tree.isValid())
        return;

    auto list = tree.getOrCreateChildWithName (DEVICE_IP_LIST, nullptr);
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

    // The unit the plug-in is bound to, or waits for, stays choosable while it does not answer a search.
    const auto knownIp = tree.getProperty (DEVICE_IP).toString();
    const auto knownSerial = tree.getProperty (SERIAL).toString();
    if (knownIp.isNotEmpty() && knownSerial.isNotEmpty() && ! serials.contains (knownSerial))
        addEntry (knownIp, knownSerial);
}

//==============================================================================
namespace
{
    /** One task of runOnPool: counts itself out when it has run, or when the pool drops it unrun. */
    class PoolTask : public juce::ThreadPoolJob
    {
    public:
        PoolTask (std::function<void()> taskToRun, std::shared_ptr<std::atomic<int>> pendingCount)
            : juce::ThreadPoolJob ("Broadcast pool task"), task (std::move (taskToRun)), pending (std::move (pendingCount)) {}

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
        pool.addJob (new PoolTask (std::move (task), pending), true);

    // Each task bounds its own time; this limit only guards against one that never ends.
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + searchWaitLimitMs;
    while (pending->load() > 0 && juce::Time::getMillisecondCounterHiRes() < giveUpAt)
        juce::Thread::sleep (5);
}

void Broadcast::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == TCP_QUIT && tree == stateAccess.handle())
        publishPropertyAsync (BROADCAST_DOWN, true);
}

//==============================================================================
Broadcast::BroadcastJob::BroadcastJob (juce::String name, Broadcast& ownerToUse, juce::uint32 broadcastAddressToUse,
                                       juce::uint32 localAddressToUse, Callback callback)
    : juce::ThreadPoolJob (std::move (name)),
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
