/*
 * Checks the parameters the plug-in gives a host and the layout tables its editor draws from. The
 * host order mixes up the knob IDs, so tests compare by position against hostOrder rather than by
 * ID. A listener subclass records which parameter changes reach parameterChanged. This separates
 * the knob and bypass changes from the device-style toggle, which never reaches the listener.
 */
#include "plugin/processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>

namespace
{
    // Counts what reaches the parameter listener, so tests can see which changes would travel to the unit.
    class ListeningProcessor : public MVW::PluginProcessor
    {
    public:
        // Replaces the processor's own handling. It only records the last plain value per ID and
        // keeps a running count; the count is atomic so it can be read without taking the lock.
        void parameterChanged (const juce::String& id, float value) override
        {
            std::lock_guard<std::mutex> lock (mutex);
            calls[id] = value;
            ++callCount;
        }

        std::mutex mutex;
        std::map<juce::String, float> calls;
        std::atomic<int> callCount { 0 };
    };

    struct ExpectedParameter
    {
        const char* id;
        const char* name;
        bool isBool;
        float defaultPlain;
        bool automatable;
    };

    // Listed in the order getParameters() returns them, not by ID. Only the style toggle defaults
    // to on, and it alone is not automatable.
    constexpr ExpectedParameter hostOrder[] = {
        { "2", "Pre-Delay", false, 0.0f, true },  { "4", "Density", false, 0.0f, true },
        { "6", "Mix", false, 0.0f, true },        { "1", "Input", false, 0.0f, true },
        { "3", "Size", false, 0.0f, true },       { "5", "Decay", false, 0.0f, true },
        { "7", "Brightness", false, 0.0f, true }, { "0", "Bypass", true, 0.0f, true },
        { "sva_style_green", "Device Style (Green)", true, 1.0f, false },
    };
} // namespace

TEST (Parameters, HostSeesNineParametersInOrderWithNamesDefaultsAndFlags)
{
    MVW::PluginProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 9);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = hostOrder[i];
        // Every parameter must be ranged, which gives access to its ID, its version hint and the
        // conversion between normalised and plain values.
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (withId, nullptr);
        SCOPED_TRACE (expected.id);

        EXPECT_EQ (withId->getParameterID(), expected.id);
        EXPECT_EQ (withId->getName (100), expected.name);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (withId->isAutomatable(), expected.automatable);
        // Current and default values are read back as plain values. So the style toggle's default
        // of on reads 1.0, and every knob and Bypass read 0.
        EXPECT_FLOAT_EQ (withId->convertFrom0to1 (withId->getValue()), expected.defaultPlain);
        EXPECT_FLOAT_EQ (withId->convertFrom0to1 (withId->getDefaultValue()), expected.defaultPlain);
        EXPECT_EQ (withId->isMetaParameter(), false);

        if (expected.isBool)
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (withId), nullptr);
        }
        else
        {
            auto* asFloat = dynamic_cast<juce::AudioParameterFloat*> (withId);
            ASSERT_NE (asFloat, nullptr);
            // Each knob runs linearly (skew 1) from 0 to 255 in steps of 0.01, with no unit label.
            EXPECT_FLOAT_EQ (asFloat->range.start, 0.0f);
            EXPECT_FLOAT_EQ (asFloat->range.end, 255.0f);
            EXPECT_FLOAT_EQ (asFloat->range.interval, 0.01f);
            EXPECT_FLOAT_EQ (asFloat->range.skew, 1.0f);
            EXPECT_EQ (asFloat->getLabel(), "");
        }
    }
}

TEST (Parameters, KnobValuesSnapToHundredthsOnALinearScale)
{
    MVW::PluginProcessor processor;
    auto* preDelay = processor.apvts.getParameter ("2");
    ASSERT_NE (preDelay, nullptr);

    // 127.504 snaps to the nearest 0.01 step, which is 127.50.
    preDelay->setValueNotifyingHost (preDelay->convertTo0to1 (127.504f));
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("2")->load(), 127.5f, 1e-4f);

    // A normalised 0.5 on a linear 0..255 range is 127.5 plain, which already lies on the step
    // grid.
    preDelay->setValueNotifyingHost (0.5f);
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("2")->load(), 127.5f, 1e-4f);

    // Parameter IDs stop at "7".
    EXPECT_EQ (processor.apvts.getParameter ("8"), nullptr);
}

TEST (Parameters, EveryParameterButTheStyleReachesTheListener)
{
    ListeningProcessor processor;

    processor.apvts.getParameter ("sva_style_green")->setValueNotifyingHost (0.0f);
    EXPECT_EQ (processor.callCount.load(), 0);

    for (const auto* id : { "0", "1", "2", "3", "4", "5", "6", "7" })
    {
        const int before = processor.callCount.load();
        // A normalised 1.0 is the top of each range: 255 for a knob, and on (1) for Bypass.
        processor.apvts.getParameter (id)->setValueNotifyingHost (1.0f);
        EXPECT_EQ (processor.callCount.load(), before + 1) << id;
    }

    std::lock_guard<std::mutex> lock (processor.mutex);
    EXPECT_FLOAT_EQ (processor.calls["2"], 255.0f);
    EXPECT_FLOAT_EQ (processor.calls["0"], 1.0f);
    EXPECT_EQ (processor.calls.count ("sva_style_green"), 0u);
}

TEST (LayoutTables, KnobsInTwoRowsAndOneBypassButton)
{
    MVW::PluginProcessor processor;

    struct Row { const char* id; const char* name; int x, y; };
    // Two rows of three knobs for IDs "1" to "6". Brightness ("7") and the style toggle get no
    // knob entry.
    const Row expected[] = {
        { "2", "Pre-Delay", 225, 48 }, { "4", "Density", 380, 48 }, { "6", "Mix", 535, 48 },
        { "1", "Input", 145, 138 },    { "3", "Size", 302, 138 },   { "5", "Decay", 459, 138 },
    };

    ASSERT_EQ (processor.knobLayouts.size(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto* entry = processor.knobLayouts[i];
        SCOPED_TRACE (expected[i].id);
        EXPECT_EQ (entry->parameterId.getParamID(), expected[i].id);
        EXPECT_EQ (entry->parameterId.getVersionHint(), 1);
        EXPECT_EQ (entry->name, expected[i].name);
        EXPECT_EQ (entry->x, expected[i].x);
        EXPECT_EQ (entry->y, expected[i].y);
        EXPECT_EQ (entry->width, 100);
        EXPECT_EQ (entry->height, 100);
        EXPECT_FLOAT_EQ (entry->minValue, 0.0f);
        EXPECT_FLOAT_EQ (entry->maxValue, 255.0f);
        EXPECT_FLOAT_EQ (entry->defaultValue, 0.0f);
        // Each layout entry must name a parameter that exists in the state, so the table cannot
        // drift away from the parameter set.
        EXPECT_NE (processor.apvts.getParameter (entry->parameterId.getParamID()), nullptr);
    }

    ASSERT_EQ (processor.buttonLayouts.size(), 1);
    const auto* bypass = processor.buttonLayouts[0];
    EXPECT_EQ (bypass->parameterId.getParamID(), "0");
    EXPECT_EQ (bypass->name, "Bypass");
    EXPECT_FALSE (bypass->defaultState);
    // The single button is Bypass, a 60 by 60 square that starts off.
    EXPECT_EQ (juce::Rectangle<int> (bypass->x, bypass->y, bypass->width, bypass->height),
               juce::Rectangle<int> (90, 68, 60, 60));
}
