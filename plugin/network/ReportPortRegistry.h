#pragma once

#include "plugin/network/ReportPort.h"

#include <memory>

namespace MVW
{

/** A listener's place on a shared report port. Destroying it takes the listener off the port; the last one
    to leave closes the port and waits for its thread, which ends within a few milliseconds. */
class ReportSubscription
{
public:
    ~ReportSubscription();

    int getPortNumber() const noexcept { return port->getPortNumber(); }

private:
    friend class ReportPortRegistry;
    ReportSubscription (std::shared_ptr<ReportPort> sharedPort, int listenerKey);

    std::shared_ptr<ReportPort> port;
    const int key;

    JUCE_DECLARE_NON_COPYABLE (ReportSubscription)
};

/** The report ports of this process: one socket and one reading thread per port number, shared by every
    receiver that listens there, so that each of them hears every datagram that arrives. Across processes
    a port belongs to whichever process bound it first. */
class ReportPortRegistry
{
public:
    /** Listens on the port, opening it when nobody in this process does yet. Returns nullptr when the port
        is not 1 to 65535 or cannot be bound; heldElsewhere (if given) then tells whether another program on
        this computer holds it. Call it off the message thread: a port may have to be closed and its thread
        joined first. */
    static std::unique_ptr<ReportSubscription> subscribe (int portNumber, ReportPort::Listener listener,
                                                          bool* heldElsewhere = nullptr);

    /** How many ports are open in this process. */
    static int getNumOpenPorts();

    /** How many listeners the port has; 0 when it is not open. */
    static int getNumListeners (int portNumber);

private:
    friend class ReportSubscription;
    static void unsubscribe (const std::shared_ptr<ReportPort>& port, int key);
};

} // namespace MVW
