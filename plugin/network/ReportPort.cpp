#include "plugin/network/ReportPort.h"
#include "platform/ExclusivePort.h"

#include <algorithm>

namespace MVW
{

namespace
{
    constexpr int receiveBufferSize = ReportPort::maxDatagramSize + 1;

    // Datagrams read in one go before the thread looks at its exit flag again.
    constexpr int maxDatagramsPerPass = 256;
} // namespace

ReportPort::ReportPort (int port)
    : juce::Thread ("UDP Report Port"),
      portNumber (port)
{
}

ReportPort::~ReportPort()
{
    close();
    join();
}

bool ReportPort::open()
{
    if (! bindSocket())
    {
        shutDownSocket();
        return false;
    }

    return startThread();
}

void ReportPort::close()
{
    signalThreadShouldExit();
    notify();
    shutDownSocket();
}

void ReportPort::join()
{
    // Nothing the thread waits on outlives the close: the socket wakes it, and so does notify(). So it is
    // waited for in full; a limit would only mean killing it, or letting it run on into freed listeners.
    waitForThreadToExit (-1);
}

int ReportPort::addListener (Listener listener)
{
    const juce::ScopedLock scope (listenerLock);
    const int key = nextKey++;
    listeners.emplace_back (key, std::move (listener));
    return key;
}

int ReportPort::removeListener (int key)
{
    // Dispatching holds the same lock, so no call to this listener is running once it is out.
    const juce::ScopedLock scope (listenerLock);
    listeners.erase (std::remove_if (listeners.begin(), listeners.end(),
                                     [key] (const auto& entry) { return entry.first == key; }),
                     listeners.end());
    return static_cast<int> (listeners.size());
}

int ReportPort::getNumListeners() const
{
    const juce::ScopedLock scope (listenerLock);
    return static_cast<int> (listeners.size());
}

bool ReportPort::bindSocket()
{
    // Bound under the lock: a close() that comes meanwhile either finds this socket and shuts it, or is seen
    // here first, so a closed port is free at once.
    const juce::ScopedLock scope (socketLock);
    if (threadShouldExit())
        return false;

    socket = std::make_unique<juce::DatagramSocket> (false);

    // A later socket with address reuse would take this port's datagrams; the first one to bind keeps them.
    socket->setEnablePortReuse (false);
    sva::platform::claimPortExclusively (socket->getRawSocketHandle());
    sva::platform::keepFromChildProcesses (socket->getRawSocketHandle());

    const bool canTry = portNumber > 0 && portNumber <= 65535 && socket->getRawSocketHandle() >= 0;
    bound = canTry && socket->bindToPort (portNumber);

    // Asked at once, before any other call can overwrite the error of the bind.
    heldElsewhere = canTry && ! bound.load() && sva::platform::lastBindFailedBecausePortIsHeld();
    return bound.load();
}

void ReportPort::shutDownSocket()
{
    const juce::ScopedLock scope (socketLock);
    bound = false;
    if (socket != nullptr)
        socket->shutdown();
}

void ReportPort::run()
{
    receiveBuffer = std::make_unique<char[]> (receiveBufferSize);
    std::fill_n (receiveBuffer.get(), receiveBufferSize, '\0');

    juce::String senderAddress;

    while (! threadShouldExit())
    {
        // Only this thread replaces the socket, so it may use it outside the lock. Whether it is bound comes
        // from our own flag: the framework's is a plain bool that close() writes on another thread.
        auto* current = socket.get();
        const bool usable = current->getRawSocketHandle() >= 0 && bound.load();
        const int ready = usable ? current->waitUntilReady (true, 100) : -1;

        if (ready < 0)
        {
            if (threadShouldExit())
                break;

            shutDownSocket();
            wait (200);
            if (threadShouldExit())
                break;

            if (bindSocket())
                tellRebound();
            else
                wait (500);

            continue;
        }

        for (int i = 0; ready > 0 && i < maxDatagramsPerPass && ! threadShouldExit(); ++i)
        {
            int senderPort = 0;
            const int bytesRead = current->read (receiveBuffer.get(), maxDatagramSize, false, senderAddress, senderPort);
            if (bytesRead <= 0)
                break;

            receiveBuffer[bytesRead] = '\0';
            dispatch (bytesRead, senderAddress);
        }
    }

    shutDownSocket();
}

void ReportPort::dispatch (int size, const juce::String& sender)
{
    const juce::ScopedLock scope (listenerLock);
    for (auto& entry : listeners)
        if (entry.second.datagramArrived != nullptr)
            entry.second.datagramArrived (receiveBuffer.get(), size, sender);
}

void ReportPort::tellRebound()
{
    const juce::ScopedLock scope (listenerLock);
    for (auto& entry : listeners)
        if (entry.second.socketRebound != nullptr)
            entry.second.socketRebound();
}

} // namespace MVW
