// Building and destroying the BUILT VST3 and VST2 through JUCE's hosting classes, as a host does when it
// opens a project or scans: from the message thread, and from another thread while the message thread runs
// its loop (Linux VST3 hosts build every instance that way). Median and 99th percentile of each step.
// Figures only. Usage: bench_hosted_lifecycle [rounds]
#include "bench/BenchSupport.h"
#include "tests/host/HostedDeliverables.h"
#include "tests/support/MessageThread.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using sva::test::MessageThread;

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // One set per format and thread; only built instances add to create and destroy, so both
    // vectors stay the same length and failures counts the rest.
    struct Timings
    {
        std::vector<double> create, destroy;
        int failures = 0;
    };

    // Builds one instance at 48 kHz with 512-sample blocks and times the build, then times its
    // destruction.
    void buildAndDestroy (juce::AudioPluginFormat& format, const juce::PluginDescription& description, Timings& timings)
    {
        juce::String error;
        auto start = Clock::now();
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        const auto created = millisecondsSince (start);
        // A failed build is only counted: its error text is dropped and there is no destroy to
        // time.
        if (instance == nullptr)
        {
            ++timings.failures;
            return;
        }
        timings.create.push_back (created);

        start = Clock::now();
        // Resetting the owning pointer runs the instance's destructor inside the timed span.
        instance.reset();
        timings.destroy.push_back (millisecondsSince (start));
    }

    void report (const char* format, const char* thread, const Timings& timings)
    {
        // Gives labels such as "VST3 create, on the message thread", using the deliverable's
        // label.
        const auto label = [&] (const char* step) { return juce::String (format) + " " + step + ", " + thread; };
        sva::bench::printSummary (label ("create").toRawUTF8(), sva::bench::summarise (timings.create), "ms");
        sva::bench::printSummary (label ("destroy").toRawUTF8(), sva::bench::summarise (timings.destroy), "ms");
        if (timings.failures > 0)
            std::printf ("  %d instances could not be built\n", timings.failures);
    }
} // namespace

int main (int argc, char** argv)
{
    // The first argument sets the rounds; a non-number reads as 0 and becomes 1, and no argument
    // gives 20.
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20;
    sva::bench::isolateAndInitialise();
    {
        std::printf ("%d rounds each; the instance's threads get 200 ms to go between rounds\n", rounds);
        for (const auto& deliverable : sva::test::builtHostedDeliverables())
        {
            auto format = deliverable.makeFormat();
            juce::PluginDescription description;
            juce::String error;
            // A deliverable that cannot be described prints its error and is skipped; the others
            // still run.
            if (! sva::test::describeHostedDeliverable (deliverable, *format, description, error))
            {
                std::printf ("%s: %s\n", deliverable.label, error.toRawUTF8());
                continue;
            }

            // Once unmeasured: loading the library and the framework's first start inside it.
            Timings warmUp;
            // The warm-up timings are discarded.
            buildAndDestroy (*format, description, warmUp);
            MessageThread::pumpFor (200);

            Timings onMessageThread;
            for (int round = 0; round < rounds; ++round)
            {
                buildAndDestroy (*format, description, onMessageThread);
                MessageThread::pumpFor (200);
            }
            report (deliverable.label, "on the message thread", onMessageThread);

            Timings offMessageThread;
            std::atomic<bool> finished { false };
            // The worker builds and destroys while this thread keeps the message loop running, so
            // work the instance hands to the message thread can still run.
            std::thread worker ([&]
            {
                for (int round = 0; round < rounds; ++round)
                {
                    buildAndDestroy (*format, description, offMessageThread);
                    std::this_thread::sleep_for (std::chrono::milliseconds (200));
                }
                finished = true;
            });
            // Allows 10 s a round, for example 200 s for 20 rounds.
            MessageThread::pumpUntil ([&] { return finished.load(); }, rounds * 10000);
            if (! finished)
                std::printf ("%s: the other thread did not finish; waiting for it\n", deliverable.label);
            // Keeps pumping rather than joining at once, because join would block the message loop
            // while the worker is still building.
            while (! finished)
                MessageThread::pumpFor (100);
            worker.join();
            // Reported only after the join, when the worker no longer writes to these timings.
            report (deliverable.label, "off the message thread", offMessageThread);
        }
    }
    sva::bench::shutdown();
    return 0;
}
