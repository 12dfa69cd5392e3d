#include "plugin/network/UDPReceiver.h"
#include "plugin/shared/Identifiers.h"

namespace MVW
{

namespace
{
    constexpr int receiveBufferSize = 65536;
    constexpr int maxDatagramSize = 65535;
    constexpr int stopTimeoutMs = 1000;
    constexpr int destructorStopTimeoutMs = 5000;
} // namespace

UDPReceiver::UDPReceiver (juce::AudioProcessorValueTreeState& state)
    : juce::Thread ("UDP Receiver Thread"),
      apvts (state)
{
    referValuesToTree();
    captureAddressAndPort();
    apvts.state.setProperty (MANUAL_OVERRIDE, false, nullptr);
    apvts.state.addListener (this);
}

UDPReceiver::~UDPReceiver()
{
    apvts.state.removeListener (this);
    stopReceiving (destructorStopTimeoutMs);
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
    {
        const juce::ScopedLock lock (addressLock);
        currentAddress = address;
    }
    currentPort = static_cast<int> (apvts.state.getProperty (DEVICE_PORT));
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
    juce::String address;
    {
        const juce::ScopedLock lock (addressLock);
        address = currentAddress;
    }
    const int port = currentPort.load();

    if (address.isNotEmpty() && port > 0)
    {
        if (! isThreadRunning())
        {
            startThread();
        }
        else if (port != boundPort.load())
        {
            stopReceiving (stopTimeoutMs);
            startThread();
        }
        // Same port: the thread stays, and the next datagram is checked against the new address.
    }
    else if (isThreadRunning())
    {
        stopReceiving (stopTimeoutMs);
    }
}

void UDPReceiver::shutDownSocket()
{
    const juce::ScopedLock lock (socketLock);
    if (socket != nullptr)
        socket->shutdown();
}

void UDPReceiver::stopReceiving (int timeoutMs)
{
    signalThreadShouldExit();
    shutDownSocket();
    stopThread (timeoutMs);
}

bool UDPReceiver::bindSocket()
{
    auto fresh = std::make_unique<juce::DatagramSocket> (false);
    {
        const juce::ScopedLock lock (socketLock);
        socket = std::move (fresh);
    }

    const int port = currentPort.load();
    if (port < 1)
        return false;

    if (! socket->bindToPort (port))
        return false;

    boundPort = port;
    return true;
}

void UDPReceiver::run()
{
    receiveBuffer = std::make_unique<char[]> (receiveBufferSize);
    std::fill_n (receiveBuffer.get(), receiveBufferSize, '\0');

    wait (10);

    if (! bindSocket())
    {
        setConnectionStatus (false, "Invalid IP or Port / bind failed");
        shutDownSocket();
        return;
    }

    auto lastReportMs = juce::Time::getMillisecondCounter();

    while (! threadShouldExit())
    {
        // Only this thread replaces the socket, so it may use it outside the lock.
        auto* current = socket.get();
        const int ready = current->getRawSocketHandle() < 0 ? -1 : current->waitUntilReady (true, 100);

        if (ready < 0)
        {
            if (threadShouldExit())
                break;

            shutDownSocket();
            wait (200);
            if (threadShouldExit())
                break;

            if (! bindSocket())
                wait (500);

            lastReportMs = juce::Time::getMillisecondCounter();
            continue;
        }

        if (ready > 0 && current->getBoundPort() > 0)
        {
            int senderPort = 0;
            const int bytesRead = current->read (receiveBuffer.get(), maxDatagramSize, false, senderAddress, senderPort);

            juce::String expectedAddress;
            {
                const juce::ScopedLock lock (addressLock);
                expectedAddress = currentAddress;
            }

            if (bytesRead > 0 && senderAddress == expectedAddress && ! threadShouldExit())
            {
                receiveBuffer[bytesRead] = '\0';
                // One character per byte, up to the first zero byte.
                const juce::String text (juce::CharPointer_ASCII (receiveBuffer.get()));
                processIncomingData (text, senderAddress);
                lastReportMs = juce::Time::getMillisecondCounter();
                setConnectionStatus (true, "Receiving data");
            }
        }

        // Unsigned difference: the counter's wrap-around does no harm.
        const juce::uint32 silentForMs = juce::Time::getMillisecondCounter() - lastReportMs;
        if (silentForMs > heartbeatTimeoutMs && connected.load())
            setConnectionStatus (false, "Heartbeat timeout");
    }

    shutDownSocket();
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

void UDPReceiver::processIncomingData (const juce::String& text, const juce::String& sender)
{
    const int split = text.indexOf ("]],");
    if (split < 0)
        return;

    const auto knobText = text.substring (0, split + 2) + "}\"";
    const auto compText = "{" + text.substring (split + 4);

    juce::WeakReference<UDPReceiver> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, knobText, compText, sender]
    {
        auto* receiver = weakThis.get();
        if (receiver == nullptr || receiver->apvts.state.getProperty (DEVICE_IP).toString() != sender)
            return;

        receiver->knobsData = knobText;
        receiver->compData = compText;
    });
}

} // namespace MVW
