// The report receiver under load and on the move. Figures only.
//  - A report flood from the unit's address at the highest rate loopback carries, for 10 s, once with
//    reports of the unit's usual size and once with 60 kB reports: resident memory before, at the peak and
//    after, and the longest time the message thread was blocked after the flood ended. A tree listener
//    parses every knob text that reaches the tree, as the processor does.
//  - The receiver moving between two report ports while reports arrive: how long each change of DEVICE_PORT
//    holds the message thread, the longest block of the message thread, and how long the move takes on
//    the receiver's own thread.
//  - Destroying a receiver that listens and receives.
#include "bench/BenchSupport.h"
#include "bench/MessageThreadWatch.h"
#include "plugin/network/UDPReceiver.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "tests/support/StateTreeTestProcessor.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace
{
    using sva::test::MessageThread;

    /** Resident memory of this process in MB (Linux), -1 elsewhere. */
    double residentMb()
    {
       #if JUCE_LINUX
        const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
        if (fields.size() > 1)
            return fields[1].getDoubleValue() * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
       #endif
        return -1.0;
    }

    using sva::bench::MessageThreadWatch;
    using sva::bench::nowMs;

    /** Parses each knob text that reaches the tree, standing in for the processor's work per report. */
    struct ParsingListener : juce::ValueTree::Listener
    {
        explicit ParsingListener (juce::ValueTree& t) : tree (t) { tree.addListener (this); }
        ~ParsingListener() override { tree.removeListener (this); }
        void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
        {
            if (property == UDP_JSON_DATA_KNOBS || property == UDP_JSON_DATA_COMP)
            {
                juce::JSON::parse (changed.getProperty (property).toString());
                ++applied;
            }
        }
        juce::ValueTree& tree;
        juce::int64 applied = 0;
    };

    int freeUdpPort()
    {
        juce::DatagramSocket probe (false);
        probe.bindToPort (0, "127.0.0.1");
        return probe.getBoundPort();
    }

    juce::String reportOfSize (int bytes, int n)
    {
        juce::String knobs;
        for (int knob = 0; knob < 8; ++knob)
            knobs << (knob > 0 ? "," : "") << "[" << (n + knob) % 256 << ", 0, 255, 0, " << (knob == 2 ? 1 : 0) << "]";
        auto text = "{\"knobs\": [" + knobs + "], \"comp\": " + juce::String (n) + "}";
        if (text.length() < bytes)
            text = text.dropLastCharacters (1) + ", \"pad\": \"" + juce::String::repeatedString ("x", bytes - text.length() - 11) + "\"}";
        return text;
    }

    struct Receiving
    {
        explicit Receiving (int port)
        {
            state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
            state.setProperty (DEVICE_PORT, port, nullptr);
            MessageThread::pumpUntil ([&] { return receiver->getListeningPort() == port; });
        }

        sva::test::StateTreeTestProcessor owner;
        juce::ValueTree& state = owner.apvts.state;
        std::unique_ptr<MVW::UDPReceiver> receiver = std::make_unique<MVW::UDPReceiver> (owner.apvts);
    };

    /** The longest gap of the watch itself with nothing to do: the machine's own scheduling noise. */
    void idleBaseline()
    {
        MessageThreadWatch watch;
        MessageThread::pumpFor (2000);
        std::printf ("Idle message thread, longest gap between 1 ms timer callbacks over 2 s (noise floor): %.1f ms\n",
                     watch.longestGapMs);
    }

    void floodRun (const char* label, int reportBytes)
    {
        constexpr int floodSeconds = 10;
        const int port = freeUdpPort();
        Receiving receiving (port);
        ParsingListener parser (receiving.state);
        MessageThread::pumpFor (200);

        const double before = residentMb();
        std::atomic<bool> flooding { true }, sampling { true };
        std::atomic<juce::int64> sent { 0 };
        double peak = before;

        std::thread sampler ([&]
        {
            while (sampling)
            {
                peak = std::max (peak, residentMb());
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            }
        });

        // Prepared texts, so the sender spends its time sending.
        juce::StringArray texts;
        for (int n = 0; n < 64; ++n)
            texts.add (reportOfSize (reportBytes, n));

        std::thread sender ([&]
        {
            juce::DatagramSocket socket (false);
            socket.bindToPort (0, "127.0.0.1");
            for (juce::int64 n = 0; flooding; ++n)
            {
                const auto& text = texts.getReference (static_cast<int> (n % texts.size()));
                if (socket.write ("127.0.0.1", port, text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8())) > 0)
                    ++sent;
            }
        });

        MessageThreadWatch watch;
        const auto start = nowMs();
        MessageThread::pumpFor (floodSeconds * 1000);
        const double duringMs = watch.longestGapMs;
        flooding = false;
        sender.join();
        const auto floodMs = nowMs() - start;

        // The message thread once the flood stops.
        watch.reset();
        MessageThread::pumpFor (2000);
        const double afterBlockMs = watch.longestGapMs;
        const double after = residentMb();
        sampling = false;
        sampler.join();

        std::printf ("%s: %lld datagrams in %.1f s (%.0f/s), %lld texts applied, %lld reports overtaken in the slot\n",
                     label, (long long) sent.load(), floodMs / 1000.0, (double) sent.load() * 1000.0 / floodMs,
                     (long long) parser.applied, (long long) receiving.receiver->getPendingReport().getNumOvertaken());
        std::printf ("  resident memory: before %.1f MB, peak %.1f MB, 2 s after %.1f MB (growth %.1f MB)\n",
                     before, peak, after, peak - before);
        std::printf ("  longest message-thread block: during the flood %.1f ms, in the 2 s after it %.1f ms\n",
                     duringMs, afterBlockMs);
    }

    void portMoves()
    {
        constexpr int moves = 200;
        const int ports[2] = { freeUdpPort(), freeUdpPort() };
        Receiving receiving (ports[0]);
        ParsingListener parser (receiving.state);

        std::atomic<bool> reporting { true };
        std::thread unit ([&]
        {
            juce::DatagramSocket socket (false);
            socket.bindToPort (0, "127.0.0.1");
            for (int n = 0; reporting; ++n)
            {
                const auto text = reportOfSize (0, n);
                for (auto port : ports)
                    socket.write ("127.0.0.1", port, text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        });

        std::vector<double> callMs, moveMs;
        MessageThreadWatch watch;
        for (int i = 1; i <= moves; ++i)
        {
            const int port = ports[i % 2];
            const auto start = nowMs();
            receiving.state.setProperty (DEVICE_PORT, port, nullptr);
            callMs.push_back (nowMs() - start);
            if (MessageThread::pumpUntil ([&] { return receiving.receiver->getListeningPort() == port; }, 5000))
                moveMs.push_back (nowMs() - start);
            MessageThread::pumpFor (5);
        }
        const double longest = watch.longestGapMs;
        reporting = false;
        unit.join();

        sva::bench::printSummary ("DEVICE_PORT change on the message thread", sva::bench::summarise (callMs), "ms");
        sva::bench::printSummary ("move to the new port done (receiver thread)", sva::bench::summarise (moveMs), "ms");
        std::printf ("  longest message-thread block over %d moves: %.1f ms (%d of %d moves done)\n",
                     moves, longest, (int) moveMs.size(), moves);
    }

    void destruction()
    {
        std::vector<double> destroyMs;
        const int port = freeUdpPort();
        std::atomic<bool> reporting { true };
        std::thread unit ([&]
        {
            juce::DatagramSocket socket (false);
            socket.bindToPort (0, "127.0.0.1");
            for (int n = 0; reporting; ++n)
            {
                const auto text = reportOfSize (0, n);
                socket.write ("127.0.0.1", port, text.toRawUTF8(), static_cast<int> (text.getNumBytesAsUTF8()));
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

        for (int i = 0; i < 50; ++i)
        {
            Receiving receiving (port);
            MessageThread::pumpFor (30);
            const auto start = nowMs();
            receiving.receiver.reset();
            destroyMs.push_back (nowMs() - start);
        }
        reporting = false;
        unit.join();

        sva::bench::printSummary ("destroying a receiving receiver (last on its port)", sva::bench::summarise (destroyMs), "ms");
    }
} // namespace

int main()
{
    sva::bench::isolateAndInitialise();
    idleBaseline();
    floodRun ("Flood of 250-byte reports", 250);
    floodRun ("Flood of 60000-byte reports", 60000);
    portMoves();
    destruction();
    sva::bench::shutdown();
    return 0;
}
