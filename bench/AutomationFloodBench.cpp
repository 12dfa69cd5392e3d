// Host automation at its densest: all eight knobs change every 1.33 ms (64-sample blocks at 48 kHz) for
// 10 s, set from a thread that plays the host's audio thread, while the simulated unit takes the requests.
// Prints the requests per second (the sender allows at most one per 5 ms window), the values lost (a knob
// whose last value never arrived, or a value arriving after a newer one), and how long the audio thread
// waited inside the parameter change, which includes the knob sender's enqueue.
#include "bench/BenchSupport.h"
#include "bench/UnitKnobLog.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;
    using sva::test::MessageThread;

    constexpr double blockSeconds = 64.0 / 48000.0;
    constexpr int seconds = 10;
    constexpr int blocks = static_cast<int> (seconds / blockSeconds);
    constexpr int numKnobs = 8;

    /** Each knob rises by 0.01 per block, so the order of arrival shows. Bypass alternates. */
    float valueOf (int knob, int block)
    {
        return knob == 0 ? static_cast<float> (block % 2) : static_cast<float> (block % 25500) * 0.01f;
    }
} // namespace

int main()
{
    sva::bench::isolateAndInitialise();

    {
        sva::bench::UnitKnobLog unit;
        if (! unit.ready())
        {
            std::printf ("simulated unit did not start\n");
            return 1;
        }

        MVW::PluginProcessor processor;
        auto& state = processor.apvts.state;
        state.setProperty (HTTP_PORT, unit.httpPort(), nullptr);
        state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
        processor.pluginInitValue = false;

        std::array<juce::RangedAudioParameter*, numKnobs> parameters {};
        for (int knob = 0; knob < numKnobs; ++knob)
            parameters[(size_t) knob] = processor.apvts.getParameter (juce::String (knob));

        std::vector<double> waitsUs, enqueueUs, emptyUs;
        enqueueUs.reserve ((size_t) blocks);
        waitsUs.reserve ((size_t) blocks * numKnobs);
        emptyUs.reserve ((size_t) blocks);
        std::atomic<bool> done { false };
        Clock::time_point started, finished;

        std::thread audio ([&] {
            const auto lastKnob = juce::String (numKnobs - 1);
            const auto deviceIp = juce::String ("127.0.0.1");
            started = Clock::now();
            for (int block = 0; block < blocks; ++block)
            {
                std::this_thread::sleep_until (started + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (block * blockSeconds)));

                for (int knob = 0; knob < numKnobs; ++knob)
                {
                    auto* parameter = parameters[(size_t) knob];
                    const auto normalised = parameter->convertTo0to1 (valueOf (knob, block));
                    const auto before = Clock::now();
                    parameter->setValueNotifyingHost (normalised);
                    waitsUs.push_back (std::chrono::duration<double, std::micro> (Clock::now() - before).count());
                }

                // The knob sender's enqueue alone, repeating the last value (a pending value is only replaced).
                const auto enqueueStart = Clock::now();
                processor.knobBatch.enqueue (lastKnob, valueOf (numKnobs - 1, block), deviceIp, unit.httpPort());
                enqueueUs.push_back (std::chrono::duration<double, std::micro> (Clock::now() - enqueueStart).count());

                // The same clock around nothing: what the machine itself adds (preemption, timer reads).
                const auto before = Clock::now();
                emptyUs.push_back (std::chrono::duration<double, std::micro> (Clock::now() - before).count());
            }
            finished = Clock::now();
            done = true;
        });

        MessageThread::pumpUntil ([&] { return done.load(); }, (seconds + 20) * 1000);
        audio.join();
        MessageThread::pumpFor (1000); // the last requests

        // Once the flood is over the sender sleeps: nothing more may happen in a quiet second.
        const auto afterFlood = processor.knobBatch.getActivity();
        MessageThread::pumpFor (1000);
        const auto afterQuiet = processor.knobBatch.getActivity();

        const auto arrivals = unit.arrivals();
        std::map<std::string, double> last;
        std::map<std::string, std::string> lastText;
        int pairs = 0, reordered = 0, refused = 0;

        for (const auto& arrival : arrivals)
        {
            refused += arrival.status == 200 ? 0 : 1;
            const auto parts = juce::StringArray::fromTokens (juce::String (arrival.query), "/", "");
            for (int i = 0; i + 1 < parts.size(); i += 2)
            {
                const auto id = parts[i].toStdString();
                const double v = parts[i + 1].getDoubleValue();
                if (id != "0" && last.count (id) > 0 && v < last[id])
                    ++reordered;
                last[id] = v;
                lastText[id] = parts[i + 1].toStdString();
                ++pairs;
            }
        }

        int lost = 0;
        for (int knob = 0; knob < numKnobs; ++knob)
        {
            const auto finalText = juce::String (valueOf (knob, blocks - 1)).toStdString();
            if (lastText[std::to_string (knob)] != finalText)
                ++lost;
        }

        const double elapsed = std::chrono::duration<double> (finished - started).count();
        std::printf ("Automation flood: %d knobs every %.3f ms for %.2f s (%d blocks, %zu values)\n", numKnobs,
                     blockSeconds * 1000.0, elapsed, blocks, waitsUs.size());
        std::printf ("  requests: %zu, %.1f per second (at most 200); refused by the unit: %d\n", arrivals.size(),
                     static_cast<double> (arrivals.size()) / elapsed, refused);
        std::printf ("  values sent: %d, overtaken within a window: %zu\n", pairs, waitsUs.size() - (size_t) pairs);
        std::printf ("  values lost: %d knobs without their last value, %d values after a newer one\n", lost, reordered);
        std::printf ("  sender thread: %d wake-ups (%.1f per second) for %d requests; in the quiet second after: %d wake-ups, %d requests\n",
                     afterFlood.wakeUps, static_cast<double> (afterFlood.wakeUps) / elapsed, afterFlood.requests,
                     afterQuiet.wakeUps - afterFlood.wakeUps, afterQuiet.requests - afterFlood.requests);
        sva::bench::printSummary ("  audio thread: one parameter change incl. enqueue", sva::bench::summarise (waitsUs), "us");
        sva::bench::printSummary ("  audio thread: KnobBatchProcessor::enqueue alone", sva::bench::summarise (enqueueUs), "us");
        sva::bench::printSummary ("  audio thread: an empty timed section (noise)", sva::bench::summarise (emptyUs), "us");
    }

    sva::bench::shutdown();
    return 0;
}
