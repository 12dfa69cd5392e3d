#include "modules/mvw_broadcast/DiscoveryExchange.h"
#include "platform/UdpSocket.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace MVW
{

namespace
{
    constexpr std::uint16_t localPort = 4028;
    constexpr std::uint16_t unitPort = 4029;
    constexpr const char* discoveryText = "Ciao Mac ist hier";
    constexpr double firstReplyWaitMs = 1000.0;
    constexpr double silenceWaitMs = 500.0;
    // A stream of datagrams that never pauses for 0.5 s would otherwise keep a round going for ever.
    constexpr double collectLimitMs = 10000.0;
    // Searches are stopped by their callers long before; this only guards against a round that never ends.
    constexpr double searchWaitLimitMs = 60000.0;
    constexpr int waitSliceMs = 10;
    constexpr int receiveBufferSize = 512;
    constexpr int receiveBatch = 64;

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    struct Participant
    {
        std::vector<DiscoveryExchange::Target> targets;
        DiscoveryExchange::ReplyHandler onReply;
        std::vector<int> results;
        bool done = false;
    };

    /** One local address's socket in a round. */
    struct RoundSocket
    {
        juce::uint32 localAddress = 0;
        std::unique_ptr<sva::platform::UdpSocket> socket;
        bool bound = false, receiveFailed = false, anyArrived = false;

        int result() const
        {
            if (! bound)
                return 10;
            if (receiveFailed)
                return -5;
            return anyArrived ? 1 : -6;
        }
    };

    struct KeptReply
    {
        std::vector<char> bytes;
        juce::uint32 sender = 0;
    };

    struct Exchange
    {
        std::mutex lock;
        std::condition_variable changed;
        int users = 0;
        bool workerRunning = false, quit = false;
        std::thread worker;

        std::vector<Participant*> waiting, joined;
        double roundSentAt = 0.0, lastRoundStart = -1.0e12;
        std::vector<DiscoveryExchange::Target> roundTargets;
        std::vector<RoundSocket> sockets; // written by the worker under the lock, read under it
        std::vector<KeptReply> kept;
        DiscoveryExchange::Counts counts;

        void run();
        void runRound (std::unique_lock<std::mutex>& held);
        void admitJoiners();
        void finish (Participant& participant) const;
        int resultFor (const DiscoveryExchange::Target& target) const;
        void hand (const char* bytes, std::size_t size, juce::uint32 sender);
        void startWorkerIfNeeded();
    };

    Exchange& exchange()
    {
        // Never destroyed: a host that leaks an instance at exit must not find a thread object still
        // joinable when static objects go, which would end the process.
        static Exchange& instance = *new Exchange();
        return instance;
    }

    bool covers (const std::vector<DiscoveryExchange::Target>& round, const std::vector<DiscoveryExchange::Target>& wanted)
    {
        return std::all_of (wanted.begin(), wanted.end(), [&round] (const auto& target)
        {
            return std::find (round.begin(), round.end(), target) != round.end();
        });
    }

    void removeFrom (std::vector<Participant*>& list, Participant* participant)
    {
        list.erase (std::remove (list.begin(), list.end(), participant), list.end());
    }

    //==============================================================================
    int Exchange::resultFor (const DiscoveryExchange::Target& target) const
    {
        for (const auto& entry : sockets)
            if (entry.localAddress == target.localAddress)
                return entry.result();
        return -6;
    }

    void Exchange::finish (Participant& participant) const
    {
        participant.results.clear();
        for (const auto& target : participant.targets)
            participant.results.push_back (resultFor (target));
        participant.done = true;
    }

    void Exchange::hand (const char* bytes, std::size_t size, juce::uint32 sender)
    {
        for (auto* participant : joined)
            if (participant->onReply)
                participant->onReply (bytes, size, sender);
    }

    void Exchange::admitJoiners()
    {
        if (nowMs() - roundSentAt > DiscoveryExchange::joinWindowMs)
            return;

        for (auto it = waiting.begin(); it != waiting.end();)
        {
            auto* participant = *it;
            if (! covers (roundTargets, participant->targets))
            {
                ++it;
                continue;
            }

            // The replies that came before it joined are its own as much as anyone's: the units answered the
            // datagram it would have sent.
            for (const auto& reply : kept)
                if (participant->onReply)
                    participant->onReply (reply.bytes.data(), reply.bytes.size(), reply.sender);

            joined.push_back (participant);
            it = waiting.erase (it);
        }
    }

    void Exchange::runRound (std::unique_lock<std::mutex>& held)
    {
        // Every waiting search takes part; the round covers all their broadcast addresses.
        joined = std::move (waiting);
        waiting.clear();
        roundTargets.clear();
        for (auto* participant : joined)
            for (const auto& target : participant->targets)
                if (std::find (roundTargets.begin(), roundTargets.end(), target) == roundTargets.end())
                    roundTargets.push_back (target);

        std::vector<RoundSocket> opened;
        for (const auto& target : roundTargets)
        {
            if (std::any_of (opened.begin(), opened.end(), [&] (const auto& s) { return s.localAddress == target.localAddress; }))
                continue;

            RoundSocket entry;
            entry.localAddress = target.localAddress;
            entry.socket = std::make_unique<sva::platform::UdpSocket>();
            entry.bound = entry.socket->open() && entry.socket->enableBroadcast()
                       && entry.socket->bindTo (target.localAddress, localPort);
            if (! entry.bound)
                entry.socket.reset();
            opened.push_back (std::move (entry));
        }

        roundSentAt = nowMs();
        kept.clear();
        ++counts.rounds;
        const auto targets = roundTargets;

        held.unlock();
        int sent = 0;
        for (const auto& target : targets)
            for (auto& entry : opened)
                if (entry.localAddress == target.localAddress && entry.bound)
                {
                    // The send's outcome does not matter: what counts is whether anything answers.
                    entry.socket->sendTo (discoveryText, std::strlen (discoveryText), target.broadcastAddress, unitPort);
                    ++sent;
                }
        held.lock();

        sockets = std::move (opened);
        counts.datagramsSent += sent;
        roundSentAt = nowMs();
        lastRoundStart = roundSentAt;

        auto deadline = roundSentAt + firstReplyWaitMs;
        const bool anySocket = std::any_of (sockets.begin(), sockets.end(), [] (const auto& s) { return s.bound; });
        const int sliceMs = juce::jmax (1, waitSliceMs / juce::jmax (1, static_cast<int> (sockets.size())));

        while (anySocket && ! quit && nowMs() < deadline && nowMs() - roundSentAt < collectLimitMs)
        {
            admitJoiners();
            if (joined.empty())
                break; // every search gave up: nobody listens any more

            held.unlock();
            std::vector<KeptReply> arrived;
            std::vector<std::size_t> failedAt, arrivedAt;
            for (std::size_t i = 0; i < sockets.size(); ++i)
            {
                auto& entry = sockets[i];
                if (! entry.bound || entry.receiveFailed)
                    continue;

                // The socket objects stay put while the round runs; only their flags change, under the lock.
                // What has arrived is read at once, a bounded batch at a time, so that a burst of replies
                // does not overflow the socket's buffer while the others wait.
                for (int batch = 0; batch < receiveBatch; ++batch)
                {
                    if (entry.socket->waitUntilReadable (batch == 0 ? sliceMs : 0) != 1)
                        break;

                    char buffer[receiveBufferSize];
                    std::memset (buffer, 0, sizeof (buffer));
                    juce::uint32 sender = 0;
                    std::uint16_t senderPort = 0;
                    const auto received = entry.socket->receiveFrom (buffer, sizeof (buffer) - 1, sender, senderPort);
                    if (received < 0)
                    {
                        failedAt.push_back (i);
                        break;
                    }

                    arrived.push_back ({ std::vector<char> (buffer, buffer + received), sender });
                    arrivedAt.push_back (i);
                }
            }
            held.lock();

            for (const auto i : failedAt)
                sockets[i].receiveFailed = true;
            for (const auto i : arrivedAt)
                sockets[i].anyArrived = true;

            for (auto& reply : arrived)
            {
                ++counts.datagramsReceived;
                hand (reply.bytes.data(), reply.bytes.size(), reply.sender);
                if (static_cast<int> (kept.size()) < DiscoveryExchange::keptRepliesPerRound)
                    kept.push_back (std::move (reply));
            }

            if (! arrived.empty())
                deadline = nowMs() + silenceWaitMs;

            if (std::none_of (sockets.begin(), sockets.end(), [] (const auto& s) { return s.bound && ! s.receiveFailed; }))
                break;
        }

        for (auto* participant : joined)
            finish (*participant);
        joined.clear();

        auto closing = std::move (sockets);
        sockets.clear();
        kept.clear();
        changed.notify_all();

        held.unlock();
        closing.clear();
        held.lock();
    }

    void Exchange::run()
    {
        std::unique_lock<std::mutex> held (lock);

        while (! quit && ! waiting.empty())
        {
            const auto startAt = lastRoundStart + DiscoveryExchange::minimumRoundSpacingMs;
            const auto now = nowMs();
            if (now < startAt)
            {
                changed.wait_for (held, std::chrono::milliseconds (static_cast<int> (std::ceil (juce::jmin (startAt - now, 50.0)))));
                continue;
            }

            runRound (held);
        }

        // A quit ends the searches still waiting; their callers are going away.
        for (auto* participant : waiting)
            finish (*participant);
        waiting.clear();

        workerRunning = false;
        quit = false;
        changed.notify_all();
    }

    void Exchange::startWorkerIfNeeded()
    {
        if (workerRunning)
            return;

        // A worker that ended has nothing left to do but return, and needs no lock for that.
        if (worker.joinable())
            worker.join();

        workerRunning = true;
        worker = std::thread ([this]
        {
            juce::Thread::setCurrentThreadName ("Discovery exchange");
            run();
        });
    }
} // namespace

//==============================================================================
std::vector<int> DiscoveryExchange::search (const std::vector<Target>& targets, ReplyHandler onReply,
                                            std::function<bool()> stop)
{
    Participant participant;
    participant.targets = targets;
    participant.onReply = std::move (onReply);

    if (targets.empty())
        return {};

    auto& shared = exchange();
    std::unique_lock<std::mutex> held (shared.lock);
    ++shared.counts.searches;

    // A round under way that covers these addresses and sent its datagram a moment ago takes the search in
    // at its next look (within a wait slice, on its own thread, which hands over the replies so far);
    // otherwise the search waits for the next round.
    shared.waiting.push_back (&participant);
    shared.changed.notify_all();

    const auto giveUpAt = nowMs() + searchWaitLimitMs;

    while (! participant.done)
    {
        if ((stop && stop()) || nowMs() > giveUpAt)
        {
            const bool inRound = std::find (shared.joined.begin(), shared.joined.end(), &participant) != shared.joined.end();
            removeFrom (shared.waiting, &participant);
            removeFrom (shared.joined, &participant);

            participant.results.clear();
            for (const auto& target : targets)
                participant.results.push_back (inRound ? shared.resultFor (target) : -6);
            break;
        }

        shared.startWorkerIfNeeded();

        shared.changed.wait_for (held, std::chrono::milliseconds (waitSliceMs));
    }

    return participant.results;
}

DiscoveryExchange::User::User()
{
    auto& shared = exchange();
    const std::lock_guard<std::mutex> held (shared.lock);
    ++shared.users;
}

DiscoveryExchange::User::~User()
{
    auto& shared = exchange();
    std::thread ending;
    {
        const std::lock_guard<std::mutex> held (shared.lock);
        if (--shared.users > 0)
            return;

        if (shared.workerRunning)
            shared.quit = true;
        ending = std::move (shared.worker);
        shared.changed.notify_all();
    }

    // The worker notices the quit within one wait slice; nothing it does needs this thread.
    if (ending.joinable())
        ending.join();
}

DiscoveryExchange::Counts DiscoveryExchange::getCounts()
{
    auto& shared = exchange();
    const std::lock_guard<std::mutex> held (shared.lock);
    return shared.counts;
}

bool DiscoveryExchange::isThreadRunning()
{
    auto& shared = exchange();
    const std::lock_guard<std::mutex> held (shared.lock);
    return shared.workerRunning;
}

} // namespace MVW
