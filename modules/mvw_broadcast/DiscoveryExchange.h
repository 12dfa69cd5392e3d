#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace MVW
{

/** The discovery exchange of this process, shared by every broadcaster in it.

    Searches asked for at about the same time become one round: one socket on port 4028 per local address,
    one discovery datagram per broadcast address, and every reply handed to every search that takes part.
    A round collects like a single exchange: the first reply within 1 s of the send, further ones until
    0.5 s pass without one (at most 10 s in all). A search that comes while a round is less than
    joinWindowMs old, for broadcast addresses the round covers, joins it and is handed the replies that
    arrived before it came; any other waits for the next round, which starts no sooner than
    minimumRoundSpacingMs after the one before. The sockets are open only while a round runs, so the port
    is free for other programs between rounds.

    One thread runs the rounds; it is started when a search comes and ends when no search waits. */
class DiscoveryExchange
{
public:
    struct Target
    {
        juce::uint32 broadcastAddress = 0; // host byte order
        juce::uint32 localAddress = 0;     // the local address the socket binds to (0: every one)

        bool operator== (const Target& other) const noexcept
        {
            return broadcastAddress == other.broadcastAddress && localAddress == other.localAddress;
        }
    };

    /** Called on the exchange's thread for every datagram of the round, with the sender's address (for a
        search that joins late, first for the replies that came before it joined). Never on the searching
        thread, so a search made on the message thread cannot have the tree's listeners run inside it. */
    using ReplyHandler = std::function<void (const char* bytes, std::size_t size, juce::uint32 senderAddress)>;

    /** Takes part in a round that covers the targets and returns once it is over, or soon after stop()
        turns true. One result per target, in order: 1 (a datagram arrived within the first second on its
        socket), -6 (none did, or the search was stopped before one did), -5 (a receive failed), 10 (its
        socket could not be bound, e.g. the port is held). No reply is handed over after the return. */
    static std::vector<int> search (const std::vector<Target>& targets, ReplyHandler onReply,
                                    std::function<bool()> stop);

    /** Keeps the exchange usable; the last one to go stops its thread and waits for it, so no thread of the
        exchange is left once every broadcaster is gone. */
    class User
    {
    public:
        User();
        ~User();

        JUCE_DECLARE_NON_COPYABLE (User)
    };

    /** What the exchange has done in this process. */
    struct Counts
    {
        juce::int64 rounds = 0;
        juce::int64 datagramsSent = 0;
        juce::int64 datagramsReceived = 0;
        juce::int64 searches = 0;
    };
    static Counts getCounts();

    /** Whether the exchange's thread runs now. */
    static bool isThreadRunning();

    static constexpr int joinWindowMs = 300;
    static constexpr int minimumRoundSpacingMs = 1000;

    /** The replies a round keeps for the searches that join it late; later replies still reach every search
        that takes part by then. Bounds a flood's memory, not who is found by the searches under way. */
    static constexpr int keptRepliesPerRound = 512;
};

} // namespace MVW
