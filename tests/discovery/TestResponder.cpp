/*
 * Answers discovery datagrams from a script on one worker thread. The constructor binds a datagram
 * socket to port 4029 inside a peer's network and starts run(). run() waits for the exact request
 * bytes, counts them, waits delayMs, then sends each reply back to the sender gapMs apart,
 * optionally followed by a repeating stream. stop() sets stopping and joins the worker; the
 * destructor calls it before closing the socket.
 */
#include "tests/discovery/TestResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace sva::test
{

TestResponder::TestResponder (NetTopology& topology, const NetTopology::Peer& peer, Script scriptToUse)
    : script (std::move (scriptToUse))
{
    socketFd = topology.openSocketInside (peer, SOCK_DGRAM, 4029);
    // On failure socketFd stays negative, no worker starts and ok() reports false.
    if (socketFd >= 0)
        worker = std::thread ([this] { run(); });
}

TestResponder::~TestResponder()
{
    stop();
    if (socketFd >= 0)
        close (socketFd);
}

void TestResponder::stop()
{
    stopping = true;
    // A second call, such as the destructor's after a test's own stop(), finds the thread no
    // longer joinable and just returns.
    if (worker.joinable())
        worker.join();
}

void TestResponder::run()
{
    // Sleeps are cut into short slices so that stop() is quick.
    const auto sleepFor = [this] (int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (! stopping)
        {
            const auto left = until - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero())
                break;
            // Slices are at most 5 ms, so a 200 ms delay is about 40 short sleeps.
            std::this_thread::sleep_for (std::min<std::chrono::steady_clock::duration> (left, std::chrono::milliseconds (5)));
        }
    };

    while (! stopping)
    {
        pollfd entry { socketFd, POLLIN, 0 };
        if (poll (&entry, 1, 20) <= 0)
            continue;

        char buffer[600];
        sockaddr_in sender {};
        socklen_t senderLength = sizeof (sender);
        const auto received = recvfrom (socketFd, buffer, sizeof (buffer), 0, reinterpret_cast<sockaddr*> (&sender), &senderLength);
        // Any datagram that is not exactly these 17 bytes is ignored and not counted.
        if (received != 17 || std::memcmp (buffer, "Ciao Mac ist hier", 17) != 0)
            continue;

        // The count rises before the delay, so requestsSeen shows a request whose answer is still
        // pending.
        ++requests;
        sleepFor (script.delayMs);

        const auto send = [&] (const std::string& text)
        {
            sendto (socketFd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*> (&sender), sizeof (sender));
        };

        // For example, 250 replies with gapMs 1 go out over about 249 ms after the delay. No new
        // request is read until the whole script is sent.
        for (size_t i = 0; i < script.replies.size() && ! stopping; ++i)
        {
            if (i > 0)
                sleepFor (script.gapMs);
            send (script.replies[i]);
        }

        // Bounded like every loop here: a stream lasts at most 60 s even if nobody stops it.
        for (int sent = 0; script.streamForever && ! script.replies.empty() && ! stopping && sent < 60000 / (script.gapMs > 0 ? script.gapMs : 1); ++sent)
        {
            // With gapMs 50 the stream ends after 1200 repeats. A gapMs of 0 counts as 1 for the
            // bound, giving 60000 repeats with no sleep.
            sleepFor (script.gapMs);
            send (script.replies.back());
        }
    }
}

} // namespace sva::test
