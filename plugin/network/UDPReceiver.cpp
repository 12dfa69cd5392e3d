#include "plugin/network/UDPReceiver.h"
#include "plugin/processor/MessageThreadAccess.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/vocabulary/Identifiers.h"

namespace MVW
{

namespace
{
    constexpr int heartbeatPassMs = 100;
} // namespace

UDPReceiver::UDPReceiver (juce::AudioProcessorValueTreeState& state)
    : juce::Thread ("UDP Receiver Thread"),
      apvts (state)
{
    // Made here, once: the receiver's threads copy it into the calls they post, and must not race to make it.
    [[maybe_unused]] const juce::WeakReference<UDPReceiver> createsTheMaster (this);

    referValuesToTree();
    captureAddressAndPort();
    apvts.state.setProperty (MANUAL_OVERRIDE, false, nullptr);
    apvts.state.addListener (this);
}

UDPReceiver::~UDPReceiver()
{
    // A host may destroy the plug-in on a thread of its own, while the message thread tells the tree's
    // listeners of a change or runs a call this receiver posted: it is held until the listener and the weak
    // reference have gone (on the message thread itself, and inside the processor's own hold, this costs
    // nothing).
    const MessageThreadAccess access (MessageThreadAccess::Wait::untilHeld);
    apvts.state.removeListener (this);

    // Every wait of the thread ends when it is asked to exit, and leaving the port takes milliseconds: it is
    // waited for in full, since a thread given up on would be killed, or go on using this object.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
    socket.reset();

    masterReference.clear();
}

void UDPReceiver::referValuesToTree()
{
    devicePort.referTo (apvts.state.getPropertyAsValue (DEVICE_PORT, nullptr));
    deviceIp.referTo (apvts.state.getPropertyAsValue (DEVICE_IP, nullptr));
    knobsData.referTo (apvts.state.getPropertyAsValue (UDP_JSON_DATA_KNOBS, nullptr));
    compData.referTo (apvts.state.getPropertyAsValue (UDP_JSON_DATA_COMP, nullptr));
}

void UDPReceiver::captureAddressAndPort()
{
    const auto address = apvts.state.getProperty (DEVICE_IP).toString();
    const auto port = static_cast<int> (apvts.state.getProperty (DEVICE_PORT));

    const juce::ScopedLock lock (addressLock);
    currentAddress = address;
    currentPort = port;
}

UDPReceiver::WantedPort UDPReceiver::readWantedPort() const
{
    const juce::ScopedLock lock (addressLock);
    return { currentAddress, currentPort, wantedGeneration };
}

void UDPReceiver::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property != DEVICE_IP && property != DEVICE_PORT)
        return;

    // The values that count are always the root's, whichever node changed.
    captureAddressAndPort();
    startOrStopForCurrentAddress();
}

void UDPReceiver::valueTreeRedirected (juce::ValueTree&)
{
    referValuesToTree();
    captureAddressAndPort();
}

void UDPReceiver::startOrStopForCurrentAddress()
{
    bool usable = false;
    {
        const juce::ScopedLock lock (addressLock);
        ++wantedGeneration;
        usable = currentAddress.isNotEmpty() && currentPort > 0;
    }

    // The thread moves between ports, or stops listening, by itself: nothing here waits for it.
    if (usable && ! isThreadRunning())
        startThread();
    else
        notify();
}

bool UDPReceiver::followWantedPort (const WantedPort& wanted)
{
    if (wanted.address.isEmpty() || wanted.port < 1)
    {
        // No socket, no reports: the link is not live, whatever the last report said.
        const bool hadSocket = socket != nullptr;
        leavePort();
        setBusyPort (0);
        if (hadSocket)
            setConnectionStatus (false, "No report port");
        return false;
    }

    // Same port: the socket stays, and the next datagram is checked against the new address.
    if (socket != nullptr && socket->getPortNumber() == wanted.port)
        return false;

    leavePort();
    return bindSocket (wanted.port);
}

bool UDPReceiver::bindSocket (int port)
{
    ReportPort::Listener listener;
    listener.datagramArrived = [this] (const char* data, int size, const juce::String& sender) { datagramArrived (data, size, sender); };
    listener.socketRebound = [this]
    {
        portRebound = true;
        notify();
    };

    bool heldElsewhere = false;
    socket = ReportPortRegistry::subscribe (port, std::move (listener), &heldElsewhere);
    if (socket == nullptr)
    {
        setBusyPort (heldElsewhere ? port : 0);
        setConnectionStatus (false, "Invalid IP or Port / bind failed");
        return false;
    }

    setBusyPort (0);
    boundPort = port;
    listeningPort = port;
    return true;
}

void UDPReceiver::leavePort()
{
    socket.reset();
    listeningPort = 0;
}

void UDPReceiver::run()
{
    // The system keeps 15 characters of a thread's name, too few for the thread's own: this one shows.
    juce::Thread::setCurrentThreadName ("UDP Receiver");
    wait (10);

    auto lastReportMs = juce::Time::getMillisecondCounter();
    int followedGeneration = -1;

    while (! threadShouldExit())
    {
        const auto wanted = readWantedPort();
        if (wanted.generation != followedGeneration)
        {
            followedGeneration = wanted.generation;
            if (followWantedPort (wanted))
                lastReportMs = juce::Time::getMillisecondCounter();
        }

        if (socket == nullptr)
        {
            if (wanted.address.isNotEmpty() && wanted.port > 0)
            {
                // Another program holds the port, or the bind failed: try again now and then, so that the
                // port is ours once it can be had. A change of address or port ends the wait early.
                wait (busyPortRetryMs);
                if (threadShouldExit())
                    break;

                if (const auto again = readWantedPort(); again.generation == followedGeneration && followWantedPort (again))
                    lastReportMs = juce::Time::getMillisecondCounter();
                continue;
            }

            // Nothing to hear: sleep until the address or port changes, or the receiver goes.
            wait (-1);
            continue;
        }

        wait (heartbeatPassMs);
        if (threadShouldExit())
            break;

        if (portRebound.exchange (false))
            lastReportMs = juce::Time::getMillisecondCounter();

        if (reportSeen.exchange (false))
        {
            lastReportMs = juce::Time::getMillisecondCounter();
            setConnectionStatus (true, "Receiving data");
        }

        // Unsigned difference: the counter's wrap-around does no harm.
        const juce::uint32 silentForMs = juce::Time::getMillisecondCounter() - lastReportMs;
        if (silentForMs > heartbeatTimeoutMs && connected.load())
            setConnectionStatus (false, "Heartbeat timeout");
    }

    leavePort();
}

void UDPReceiver::datagramArrived (const char* data, int size, const juce::String& sender)
{
    if (size <= 0 || threadShouldExit())
        return;

    {
        const juce::ScopedLock lock (addressLock);
        if (sender != currentAddress)
            return;
    }

    lastReportTime = juce::Time::currentTimeMillis();

    // The unit writes UTF-8; up to the first zero byte (the port puts one after the datagram).
    processIncomingData (BoundedText::fromNetworkBytes (data, static_cast<std::size_t> (size)), sender);

    // The receiver thread looks at least every 100 ms; it is woken only when the status has to change, so a
    // flood of reports does not keep it spinning.
    if (! reportSeen.exchange (true) && ! connected.load())
        notify();
}

void UDPReceiver::setConnectionStatus (bool isConnectedNow, const juce::String& reason)
{
    if (threadShouldExit())
        return;

    if (connected.exchange (isConnectedNow) == isConnectedNow)
        return;

    juce::WeakReference<UDPReceiver> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, isConnectedNow, reason]
    {
        if (auto* receiver = weakThis.get())
        {
            auto& tree = receiver->apvts.state;
            tree.setProperty (UDP_CONNECTION_REASON, reason, nullptr);
            tree.setProperty (UDP_CONNECTED, isConnectedNow, nullptr);
        }
    });
}

void UDPReceiver::setBusyPort (int port)
{
    if (threadShouldExit() || busyPort.exchange (port) == port)
        return;

    // Posted like the status, so that the tree hears of it on the message thread, in order.
    juce::WeakReference<UDPReceiver> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, port]
    {
        if (auto* receiver = weakThis.get())
            receiver->apvts.state.setProperty (REPORT_PORT_BUSY, port, nullptr);
    });
}

void UDPReceiver::processIncomingData (const juce::String& text, const juce::String& sender)
{
    const int split = text.indexOf ("]],");
    if (split < 0)
        return;

    const auto knobText = text.substring (0, split + 2) + "}\"";
    const auto compText = "{" + text.substring (split + 4);

    // Only the newest report matters: it replaces one still waiting, and one queued call takes it.
    if (! pendingReport.put ({ knobText, compText, sender }))
        return;

    juce::WeakReference<UDPReceiver> weakThis (this);
    const bool posted = juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* receiver = weakThis.get())
            receiver->applyPendingReport();
    });

    if (! posted)
        pendingReport.callNotPosted();
}

void UDPReceiver::applyPendingReport()
{
    const auto report = pendingReport.take();
    if (! report.has_value() || apvts.state.getProperty (DEVICE_IP).toString() != report->sender)
        return;

    knobsData = report->knobText;
    compData = report->compText;
}

} // namespace MVW
