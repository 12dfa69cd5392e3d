// Activation and processing: parameter events inside process, and audio that passes through untouched.
#include "tests/clap/ClapHostFixture.h"

#include <cmath>
#include <vector>

namespace sva::test::clap
{
namespace
{

// Two channels of deterministic test audio whose samples depend on the frame index and the seed.
struct StereoSignal
{
    explicit StereoSignal (std::uint32_t frames, float seed)
        : left (frames), right (frames)
    {
        for (std::uint32_t i = 0; i < frames; ++i)
        {
            // The left channel is a sine of amplitude 0.8, phase-shifted by the seed.
            left[i] = std::sin ((float) i * 0.05f + seed) * 0.8f;
            // The right channel is an integer hash folded into 0..2000, then shifted and scaled
            // into [-1, 1]. For i = 0 and seed 0 this gives (0 - 1000) / 1000 = -1.
            right[i] = ((float) ((i * 7919u + (std::uint32_t) (seed * 1000)) % 2001u) - 1000.0f) / 1000.0f;
        }
        pointers[0] = left.data();
        pointers[1] = right.data();
    }

    std::vector<float> left, right;
    // The two data pointers in the float** shape that CLAP buffers take. A copy of the struct
    // keeps pointing at the source's vectors, so tests compare the vectors.
    float* pointers[2] {};
};

TEST_F (LoadedPlugin, ActivationRefusesNonsense)
{
    const auto* plugin = host->plugin;
    // Zero, negative and NaN sample rates, a zero maximum, and a minimum above the maximum must
    // all be refused.
    EXPECT_FALSE (plugin->activate (plugin, 0.0, 1, 512));
    EXPECT_FALSE (plugin->activate (plugin, -44100.0, 1, 512));
    EXPECT_FALSE (plugin->activate (plugin, std::nan (""), 1, 512));
    EXPECT_FALSE (plugin->activate (plugin, 48000.0, 1, 0));
    EXPECT_FALSE (plugin->activate (plugin, 48000.0, 600, 512));

    ASSERT_TRUE (plugin->activate (plugin, 44100.0, 32, 4096));
    // A second activate without a deactivate in between must be refused.
    EXPECT_FALSE (plugin->activate (plugin, 44100.0, 32, 4096)) << "activated twice";
    plugin->deactivate (plugin);
    // The raw activate above bypassed the host's bookkeeping, so the host still counts itself
    // inactive and may activate again.
    ASSERT_TRUE (host->activate (96000.0, 64));
}

TEST_F (LoadedPlugin, ParameterEventsInProcessChangeTheParameters)
{
    ASSERT_TRUE (host->activate());
    StereoSignal in (256, 0.1f), out (256, 0.0f);

    InputEvents events;
    events.addParamValue (2, 100.0);
    events.addParamValue (7, 254.99, nullptr, 17);
    events.addParamValue (0, 1.0, nullptr, 100);
    events.addParamValue (2, 64.25, nullptr, 200); // a later value for the same parameter wins
    OutputEvents outEvents;
    EXPECT_EQ (host->process (in.pointers, out.pointers, 256, events, outEvents), CLAP_PROCESS_CONTINUE);

    // Id 2 ends at the value of its later event, not its first.
    EXPECT_NEAR (valueOf (2), 64.25, 1e-4);
    EXPECT_NEAR (valueOf (7), 254.99, 1e-4);
    EXPECT_EQ (valueOf (0), 1.0);
    // Id 4 received no event and reads 0.
    EXPECT_EQ (valueOf (4), 0.0);
    // Values that came from the host must not be echoed back as output events.
    EXPECT_TRUE (outEvents.captured.empty());
}

TEST_F (LoadedPlugin, AudioPassesThroughUnchangedInSeparateAndSharedBuffers)
{
    ASSERT_TRUE (host->activate (48000.0, 512));

    // The cases are one frame, a power of two, an odd count, and exactly the maxFrames given to
    // activate.
    for (std::uint32_t frames : { 1u, 64u, 511u, 512u })
    {
        SCOPED_TRACE (frames);
        const StereoSignal in (frames, (float) frames);
        // The output is seeded differently, so a process that left it untouched would fail the
        // comparison.
        StereoSignal out (frames, 99.0f);
        InputEvents events;
        OutputEvents outEvents;
        ASSERT_EQ (host->process (const_cast<float* const*> (in.pointers), out.pointers, frames, events, outEvents),
                   CLAP_PROCESS_CONTINUE);
        EXPECT_EQ (out.left, in.left);
        EXPECT_EQ (out.right, in.right);

        StereoSignal shared (frames, 3.0f);
        // A copy is taken before in-place processing, and only its vectors are compared.
        const auto original = shared;
        // Passing the same pointers as input and output gives the in-place case.
        ASSERT_EQ (host->process (shared.pointers, shared.pointers, frames, events, outEvents), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ (shared.left, original.left);
        EXPECT_EQ (shared.right, original.right);
    }

    // Bypass is the unit's switch: the audio still passes here.
    InputEvents bypass;
    bypass.addParamValue (0, 1.0);
    const StereoSignal in (128, 0.5f);
    StereoSignal out (128, 0.0f);
    OutputEvents outEvents;
    ASSERT_EQ (host->process (const_cast<float* const*> (in.pointers), out.pointers, 128, bypass, outEvents), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
}

TEST_F (LoadedPlugin, MissingInputGivesSilenceAndANarrowOutputStillWorks)
{
    ASSERT_TRUE (host->activate (48000.0, 256));
    const auto* plugin = host->plugin;

    // The output is prefilled with non-zero samples, so silence must actually be written.
    StereoSignal out (256, 1.0f);
    clap_audio_buffer_t output {};
    output.data32 = out.pointers;
    output.channel_count = 2;
    InputEvents events;
    OutputEvents outEvents;

    // The process is built by hand so that audio_inputs stays null with a count of zero.
    clap_process_t p {};
    p.steady_time = 0;
    p.frames_count = 256;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = events.list();
    p.out_events = outEvents.list();
    ASSERT_EQ (plugin->process (plugin, &p), CLAP_PROCESS_CONTINUE);
    // Every one of the 256 frames on both channels must be exactly zero.
    for (std::uint32_t i = 0; i < 256; ++i)
        ASSERT_TRUE (out.left[i] == 0.0f && out.right[i] == 0.0f) << i;

    // A host that gives one channel each way gets that channel through.
    StereoSignal in (256, 2.0f), mono (256, 0.0f);
    // in has two channel pointers, but channel_count 1 offers only the left one.
    clap_audio_buffer_t monoIn {}, monoOut {};
    monoIn.data32 = in.pointers;
    monoIn.channel_count = 1;
    monoOut.data32 = mono.pointers;
    monoOut.channel_count = 1;
    p.audio_inputs = &monoIn;
    p.audio_inputs_count = 1;
    p.audio_outputs = &monoOut;
    // audio_outputs_count stays 1 from above; only the buffer pointer changes.
    ASSERT_EQ (plugin->process (plugin, &p), CLAP_PROCESS_CONTINUE);
    // Only the left vectors are compared, since no right channel was offered.
    EXPECT_EQ (mono.left, in.left);
}

} // namespace
} // namespace sva::test::clap
