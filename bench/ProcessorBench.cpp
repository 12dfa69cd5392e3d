// processBlock's cost against a plain copy of the same buffer, and what a host's plug-in scan pays to
// build and destroy a processor when no unit is on the network.
#include "bench/BenchSupport.h"
#include "plugin/processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Returns the time since start in microseconds as a double, so callers can divide by a block
    // count or by 1000 without losing fractions.
    double microsecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
    }

    void benchProcessBlock()
    {
        // Prepared at 48 kHz with 512-sample blocks, which matches the 512-sample buffers it is
        // fed below.
        MVW::PluginProcessor processor;
        processor.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (2, 512), source (2, 512);
        // The source holds the same sine on both channels. Each timed pass copies it into buffer
        // first, so processBlock always sees this input and never its own output from the pass
        // before.
        for (int channel = 0; channel < 2; ++channel)
            for (int sample = 0; sample < 512; ++sample)
                source.setSample (channel, sample, std::sin (0.01f * (float) sample));
        juce::MidiBuffer midi;

        constexpr int blocks = 200000;
        // Each pass adds one sample to a volatile so the loops have an observable result. i & 1
        // and i & 511 step through both channels and all 512 samples.
        volatile float sink = 0.0f;

        auto start = Clock::now();
        for (int i = 0; i < blocks; ++i)
        {
            buffer.copyFrom (0, 0, source, 0, 0, 512);
            buffer.copyFrom (1, 0, source, 1, 0, 512);
            sink = sink + buffer.getSample (i & 1, i & 511);
        }
        const double copyOnly = microsecondsSince (start) / blocks;

        start = Clock::now();
        for (int i = 0; i < blocks; ++i)
        {
            buffer.copyFrom (0, 0, source, 0, 0, 512);
            buffer.copyFrom (1, 0, source, 1, 0, 512);
            processor.processBlock (buffer, midi);
            sink = sink + buffer.getSample (i & 1, i & 511);
        }
        const double copyAndProcess = microsecondsSince (start) / blocks;

        // processBlock alone is the difference of the two averages, and the ratio divides it by
        // the copy cost. For example, copy 0.10 us and copy+processBlock 0.50 us give 0.40 us and
        // 4.00 x.
        std::printf ("processBlock, 512 stereo samples: copy %.4f us, copy+processBlock %.4f us, processBlock alone %.4f us "
                     "(%.2f x a plain copy)\n",
                     copyOnly, copyAndProcess, copyAndProcess - copyOnly, (copyAndProcess - copyOnly) / copyOnly);
    }

    void benchConstructDestroy()
    {
        std::vector<double> construct, destroy;
        for (int i = 0; i < 30; ++i)
        {
            auto start = Clock::now();
            auto processor = std::make_unique<MVW::PluginProcessor>();
            // Microseconds divided by 1000 give milliseconds, the unit printed by the summaries.
            construct.push_back (microsecondsSince (start) / 1000.0);

            start = Clock::now();
            processor.reset();
            destroy.push_back (microsecondsSince (start) / 1000.0);
        }

        sva::bench::printSummary ("construct a processor (no unit on the network)", sva::bench::summarise (construct), "ms");
        sva::bench::printSummary ("destroy a processor right after construction", sva::bench::summarise (destroy), "ms");
    }
} // namespace

int main()
{
    // Setup runs before any processor is built, and shutdown only after both benches have released
    // theirs.
    sva::bench::isolateAndInitialise();
    benchProcessBlock();
    benchConstructDestroy();
    sva::bench::shutdown();
    return 0;
}
