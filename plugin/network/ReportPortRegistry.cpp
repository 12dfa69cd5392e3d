/*
 * Keeps one process-wide map from port number to open ReportPort under a single lock. subscribe
 * opens a port on first use and adds the listener to it. The ReportSubscription it returns calls
 * unsubscribe from its destructor. Once a port's last listener leaves, unsubscribe closes the port
 * and drops it from the map, then joins the port's thread outside the lock.
 */
#include "plugin/network/ReportPortRegistry.h"

#include <map>

namespace MVW
{

namespace
{
    struct OpenPorts
    {
        juce::CriticalSection lock;
        std::map<int, std::shared_ptr<ReportPort>> byNumber;
    };

    OpenPorts& openPorts()
    {
        static OpenPorts ports;
        return ports;
    }
} // namespace

ReportSubscription::ReportSubscription (std::shared_ptr<ReportPort> sharedPort, int listenerKey)
    : port (std::move (sharedPort)),
      key (listenerKey)
{
}

ReportSubscription::~ReportSubscription()
{
    ReportPortRegistry::unsubscribe (port, key);
}

std::unique_ptr<ReportSubscription> ReportPortRegistry::subscribe (int portNumber, ReportPort::Listener listener,
                                                                bool* heldElsewhere)
{
    if (heldElsewhere != nullptr)
        *heldElsewhere = false;

    if (portNumber < 1 || portNumber > 65535)
        return nullptr;

    auto& ports = openPorts();
    const juce::ScopedLock scope (ports.lock);

    // operator[] inserts an empty entry for a new number; a failed open erases it again, so the
    // map keeps no null port.
    auto& entry = ports.byNumber[portNumber];
    if (entry == nullptr)
    {
        auto fresh = std::make_shared<ReportPort> (portNumber);
        if (! fresh->open())
        {
            if (heldElsewhere != nullptr)
                *heldElsewhere = fresh->wasHeldElsewhere();

            ports.byNumber.erase (portNumber);
            return nullptr;
        }
        entry = std::move (fresh);
    }

    const int key = entry->addListener (std::move (listener));
    // The constructor is private to this friend class, so std::make_unique cannot reach it.
    return std::unique_ptr<ReportSubscription> (new ReportSubscription (entry, key));
}

void ReportPortRegistry::unsubscribe (const std::shared_ptr<ReportPort>& port, int key)
{
    bool wasLast = false;
    {
        auto& ports = openPorts();
        const juce::ScopedLock scope (ports.lock);

        if (port->removeListener (key) == 0)
        {
            // Closed under the lock, so the port is free before anyone can ask for it again.
            wasLast = true;
            port->close();

            const auto found = ports.byNumber.find (port->getPortNumber());
            // The entry is erased only when it still holds this very port object, so another port
            // under the same number is left in place.
            if (found != ports.byNumber.end() && found->second == port)
                ports.byNumber.erase (found);
        }
    }

    // Joined after the lock is released, so subscribe and the counts on other threads are not held
    // up while the thread ends.
    if (wasLast)
        port->join();
}

int ReportPortRegistry::getNumOpenPorts()
{
    auto& ports = openPorts();
    const juce::ScopedLock scope (ports.lock);
    return static_cast<int> (ports.byNumber.size());
}

int ReportPortRegistry::getNumListeners (int portNumber)
{
    auto& ports = openPorts();
    const juce::ScopedLock scope (ports.lock);
    const auto found = ports.byNumber.find (portNumber);
    return found == ports.byNumber.end() ? 0 : found->second->getNumListeners();
}

} // namespace MVW
