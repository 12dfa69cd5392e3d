#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace MVW
{

/** One datagram socket on a report port with a thread of its own that reads it and hands every datagram to
    each of its listeners. The kernel gives each datagram to one socket only, so every receiver of this
    process that hears the same port shares one of these (see ReportPortRegistry).

    The socket is bound without address reuse: while it is open, no other socket can take the port's
    datagrams away from it. */
class ReportPort : private juce::Thread
{
public:
    struct Listener
    {
        /** On the port's thread: one datagram, with a zero byte after its size bytes, and its sender. */
        std::function<void (const char* data, int size, const juce::String& sender)> datagramArrived;

        /** On the port's thread: the socket failed and has been bound anew. */
        std::function<void()> socketRebound;
    };

    explicit ReportPort (int portNumber);
    ~ReportPort() override;

    /** Binds the port and starts reading it; false when the port cannot be bound. */
    bool open();

    /** After open() failed: whether the bind was refused because another socket (another program on this
        computer) holds the port. */
    bool wasHeldElsewhere() const noexcept { return heldElsewhere.load(); }

    /** Asks the thread to end and closes the socket at once, so the port is free when this returns. Does
        not wait for the thread. */
    void close();

    /** Waits for the thread to end, after close(); it ends within a few milliseconds. */
    void join();

    /** Adds a listener; returns its key for removeListener. */
    int addListener (Listener listener);

    /** Removes a listener and returns how many remain. Once it returns, the listener is not called again. */
    int removeListener (int key);

    int getPortNumber() const noexcept { return portNumber; }
    int getNumListeners() const;

    static constexpr int maxDatagramSize = 65535;

private:
    void run() override;
    bool bindSocket();
    void shutDownSocket();
    void dispatch (int size, const juce::String& sender);
    void tellRebound();

    const int portNumber;
    std::unique_ptr<char[]> receiveBuffer;
    std::unique_ptr<juce::DatagramSocket> socket;

    // Guards replacing the socket (the port's thread) against closing it (any thread).
    juce::CriticalSection socketLock;
    std::atomic<bool> bound { false }; // the socket is bound and not shut down; written under socketLock

    mutable juce::CriticalSection listenerLock;
    std::vector<std::pair<int, Listener>> listeners;
    int nextKey = 1;

    std::atomic<bool> heldElsewhere { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReportPort)
};

} // namespace MVW
