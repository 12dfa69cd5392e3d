/*
 * Drives the framework's Linux message loop from inside a CLAP host. One LoopCore, made by the
 * first attach and destroyed after the last detach, hears about every change to the framework's
 * descriptor set. It makes one attached client the owner. The owner's host is asked to watch those
 * descriptors; where it cannot, a host timer or, failing that, a pacer thread calling
 * request_callback takes over, with each tick dispatching pending messages. The host's onFd,
 * onTimer and onMainThread calls pass through the static HostEventLoop functions to the core. Host
 * descriptor calls and dispatch run only on the message thread, so changes seen elsewhere set
 * resyncPending and ask for a main-thread callback.
 */
#include "formats/clap/ClapEventLoop.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace juce
{
// Defined in the framework's Linux message loop: runs the callbacks of every ready descriptor once.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace sva::clap
{
namespace
{

// 60 Hz: frequent enough for smooth repaints, rare enough to cost nothing when idle.
constexpr std::uint32_t pollPeriodMs = 16;
// One dispatch runs every ready descriptor; a bound keeps a flood of messages from starving the host.
constexpr int maxDispatchRounds = 64;

// Every path that calls host descriptor functions or dispatches messages checks this first.
bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

class LoopCore final : private juce::LinuxEventLoopInternal::Listener
{
public:
    using Client = HostEventLoop::Client;

    // From here on the framework calls fdCallbacksChanged whenever it adds or removes a
    // descriptor.
    LoopCore()
    {
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
    }

    ~LoopCore() override
    {
        // Undoes the owner's descriptors, timer and pacer thread before the listener goes; when
        // reached through detach the owner is already null, so this returns at once.
        releaseOwnership();
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
    }

    void add (Client& client)
    {
        // The first client becomes owner; later ones wait in order.
        clients.push_back (&client);
        if (owner == nullptr)
            takeOwnership (client);
    }

    void remove (Client& client)
    {
        clients.erase (std::remove (clients.begin(), clients.end(), &client), clients.end());

        // With clients A (owner) and B, removing A unregisters A's descriptors from A's host, then
        // B takes over and registers the current set with B's host.
        if (owner == &client)
        {
            releaseOwnership();
            if (! clients.empty())
                takeOwnership (*clients.front());
        }
    }

    bool hasClients() const { return ! clients.empty(); }

    void onFd (int fd)
    {
        if (! onMessageThread())
            return;

        // Runs the callback for that descriptor, then catches up on any change that was reported
        // from another thread.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
        if (resyncPending.load())
            syncDescriptors();
    }

    void onTimer (Client& client, clap_id timerId)
    {
        // Only the owner's own registered timer dispatches. The CLAP_INVALID_ID test keeps a host
        // that passes that id from matching when no timer is held.
        if (&client == owner && timerId == hostTimerId && timerId != CLAP_INVALID_ID)
            HostEventLoop::dispatchPending();
    }

    void onMainThread (Client& client)
    {
        // Any client's main-thread call may carry out a pending resync, but only the owner
        // dispatches, and only when the pacer is what asked for the callback.
        if (resyncPending.load())
            syncDescriptors();

        if (&client == owner && pacer != nullptr)
            HostEventLoop::dispatchPending();
    }

    HostEventLoop::Mode mode() const
    {
        // A timer or pacer started after the host refused some descriptors is reported even though
        // other descriptors stay registered.
        if (owner == nullptr)
            return HostEventLoop::Mode::none;
        if (pacer != nullptr)
            return HostEventLoop::Mode::callbackPacer;
        if (hostTimerId != CLAP_INVALID_ID)
            return HostEventLoop::Mode::hostTimer;
        return HostEventLoop::Mode::fileDescriptors;
    }

private:
    static bool canUseDescriptors (const Client& client)
    {
        const auto* fds = client.fdSupport;
        // modify_fd is never called, so it is not required.
        return fds != nullptr && fds->register_fd != nullptr && fds->unregister_fd != nullptr;
    }

    void takeOwnership (Client& client)
    {
        {
            // Set under the lock because the pacer thread and off-thread fdCallbacksChanged read
            // owner.
            const std::lock_guard<std::mutex> lock (ownerLock);
            owner = &client;
        }

        if (canUseDescriptors (client))
            syncDescriptors();
        else
            startPolling();
    }

    void releaseOwnership()
    {
        if (owner == nullptr)
            return;

        // hostFds is only filled after canUseDescriptors passed for this owner, and a timer is
        // only held when unregister_timer exists, so these tables are not null here.
        for (const auto fd : hostFds)
            owner->fdSupport->unregister_fd (owner->host, fd);
        hostFds.clear();

        if (hostTimerId != CLAP_INVALID_ID)
        {
            owner->timerSupport->unregister_timer (owner->host, hostTimerId);
            hostTimerId = CLAP_INVALID_ID;
        }

        // The pacer is joined before owner is cleared, and outside the lock, since stopPacer takes
        // ownerLock itself.
        stopPacer();

        const std::lock_guard<std::mutex> lock (ownerLock);
        owner = nullptr;
    }

    // Polling stands in for descriptors the host cannot watch for us.
    void startPolling()
    {
        // At most one poll source runs at a time.
        if (hostTimerId != CLAP_INVALID_ID || pacer != nullptr)
            return;

        const auto* timers = owner->timerSupport;
        if (timers != nullptr && timers->register_timer != nullptr && timers->unregister_timer != nullptr)
        {
            clap_id id = CLAP_INVALID_ID;
            // A true return with an invalid id counts as a failure and falls through to the pacer.
            if (timers->register_timer (owner->host, pollPeriodMs, &id) && id != CLAP_INVALID_ID)
            {
                hostTimerId = id;
                return;
            }
        }

        startPacer();
    }

    void syncDescriptors()
    {
        // Cleared first, so a change reported while this runs sets it again and gets another pass.
        resyncPending.store (false);

        if (owner == nullptr || ! canUseDescriptors (*owner))
            return;

        auto current = juce::LinuxEventLoopInternal::getRegisteredFds();
        // Sorted for binary_search; hostFds stays unsorted and is searched linearly.
        std::sort (current.begin(), current.end());

        // With host {5, 7} and framework {7, 9}: 5 is unregistered here, 9 is registered below,
        // leaving {7, 9}.
        for (auto it = hostFds.begin(); it != hostFds.end();)
        {
            if (std::binary_search (current.begin(), current.end(), *it))
            {
                ++it;
                continue;
            }

            owner->fdSupport->unregister_fd (owner->host, *it);
            it = hostFds.erase (it);
        }

        bool refused = false;
        for (const auto fd : current)
        {
            if (std::find (hostFds.begin(), hostFds.end(), fd) != hostFds.end())
                continue;

            // The framework watches all its descriptors for reading only.
            if (owner->fdSupport->register_fd (owner->host, fd, CLAP_POSIX_FD_READ))
                hostFds.push_back (fd);
            else
                refused = true;
        }

        // One refusal starts polling for the whole set; the registrations that succeeded stay in
        // place.
        if (refused)
            startPolling();
    }

    // Called by the framework whenever it adds or removes a descriptor, on whatever thread did so.
    void fdCallbacksChanged() override
    {
        if (onMessageThread())
        {
            syncDescriptors();
            return;
        }

        // Host descriptor calls belong to the main thread: catch up there.
        resyncPending.store (true);
        // Holding the lock keeps owner from being cleared during the call.
        const std::lock_guard<std::mutex> lock (ownerLock);
        if (owner != nullptr && owner->host->request_callback != nullptr)
            owner->host->request_callback (owner->host);
    }

    void startPacer()
    {
        stopPacing = false;
        // The thread captures this; stopPacer, reached through releaseOwnership, joins it before
        // the core is destroyed.
        pacer = std::make_unique<std::thread> ([this] { pace(); });
    }

    void stopPacer()
    {
        if (pacer == nullptr)
            return;

        {
            const std::lock_guard<std::mutex> lock (ownerLock);
            stopPacing = true;
        }
        pacerWake.notify_all();
        pacer->join();
        pacer.reset();
    }

    void pace()
    {
        // The lock is held except while waiting, so every request_callback from this thread runs
        // under ownerLock.
        std::unique_lock<std::mutex> lock (ownerLock);

        while (! stopPacing)
        {
            if (owner != nullptr && owner->host->request_callback != nullptr)
                owner->host->request_callback (owner->host);

            // The predicate catches a stop request made before the wait began; otherwise this
            // wakes every 16 ms.
            pacerWake.wait_for (lock, std::chrono::milliseconds (pollPeriodMs), [this] { return stopPacing; });
        }
    }

    std::vector<Client*> clients;
    Client* owner = nullptr; // written on the main thread under ownerLock, read elsewhere under it
    std::mutex ownerLock;
    // Descriptors that the owner's host watches now, in registration order.
    std::vector<int> hostFds;
    clap_id hostTimerId = CLAP_INVALID_ID;
    // Set off the message thread; it is consumed by syncDescriptors on the next onFd or
    // onMainThread.
    std::atomic<bool> resyncPending { false };

    std::unique_ptr<std::thread> pacer;
    std::condition_variable pacerWake;
    // Read and written under ownerLock.
    bool stopPacing = false;
};

// Reset when the last client detaches, so a later attach starts with a fresh listener and owner.
std::unique_ptr<LoopCore> core;

} // namespace

void HostEventLoop::attach (Client& client)
{
    if (core == nullptr)
        core = std::make_unique<LoopCore>();

    core->add (client);
}

void HostEventLoop::detach (Client& client)
{
    if (core == nullptr)
        return;

    core->remove (client);
    if (! core->hasClients())
        core.reset();
}

// The flags are ignored, since descriptors are only registered for reading.
void HostEventLoop::onFd (Client&, int fd, std::uint32_t)
{
    if (core != nullptr)
        core->onFd (fd);
}

void HostEventLoop::onTimer (Client& client, clap_id timerId)
{
    if (core != nullptr)
        core->onTimer (client, timerId);
}

void HostEventLoop::onMainThread (Client& client)
{
    if (core != nullptr)
        core->onMainThread (client);
}

HostEventLoop::Mode HostEventLoop::currentMode()
{
    return core != nullptr ? core->mode() : Mode::none;
}

void HostEventLoop::dispatchPending()
{
    if (! onMessageThread())
        return;

    // Each round runs every ready descriptor once; a false return ends the loop early, and 64
    // rounds is the limit.
    for (int round = 0; round < maxDispatchRounds; ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

} // namespace sva::clap
