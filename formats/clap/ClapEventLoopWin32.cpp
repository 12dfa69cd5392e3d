// The Windows side of HostEventLoop. The framework's message queue is a hidden window of the thread that
// made the message manager (the host's main thread, in the plug-in's init); the host's own message pump
// delivers its posted messages and timers. No descriptors, no host timers, no pacing thread.
#include "formats/clap/ClapEventLoop.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <vector>

namespace juce
{
// Defined in the framework's Windows message loop: takes one message off the thread's queue and runs it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace sva::clap
{
namespace
{

// A bound keeps a flood of messages from starving the host.
constexpr int maxDispatchRounds = 64;

// The living instances, all on the main thread.
std::vector<HostEventLoop::Client*> clients;

} // namespace

void HostEventLoop::attach (Client& client)
{
    if (std::find (clients.begin(), clients.end(), &client) == clients.end())
        clients.push_back (&client);
}

void HostEventLoop::detach (Client& client)
{
    clients.erase (std::remove (clients.begin(), clients.end(), &client), clients.end());
}

void HostEventLoop::onFd (Client&, int, std::uint32_t)
{
}

void HostEventLoop::onTimer (Client&, clap_id)
{
}

void HostEventLoop::onMainThread (Client&)
{
}

HostEventLoop::Mode HostEventLoop::currentMode()
{
    return clients.empty() ? Mode::none : Mode::windowMessages;
}

void HostEventLoop::dispatchPending()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    for (int round = 0; round < maxDispatchRounds; ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

} // namespace sva::clap
