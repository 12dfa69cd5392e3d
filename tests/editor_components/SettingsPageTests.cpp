/*
 * Checks how the device and plug-in settings pages bind their sliders to properties of the
 * processor's state tree. Each test builds a page over the fixture's processor, changes the tree,
 * pumps the message loop with settle() and then reads back both the slider and the tree. The
 * device page writes brightness 10.0, but only once the loop runs after construction. Tree values
 * move the sliders, and an out-of-range value is written back clamped to 0..10 whenever the slider
 * actually moves. Writes from other threads are followed on the message thread, and the binding
 * survives replaceState.
 */
#include "plugin/editor/DeviceSettingsComponent.h"
#include "plugin/editor/PlugInSettingsComponent.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/editor_components/TestState.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <thread>

using sva::test::KnobStateProcessor;
using sva::test::MessageThread;

namespace
{

struct SettingsFixture : ::testing::Test
{
    KnobStateProcessor processor;
    // Declared after processor, so the processor is built first and the reference points into a
    // live tree. After replaceState it still names apvts.state, so it sees the new tree.
    juce::ValueTree& state = processor.apvts.state;

    // Every test starts at 0.5, so a write of 10.0 by a page can be told apart from the start
    // value.
    void SetUp() override
    {
        // The processor's start value.
        state.setProperty (BRIGHTNESS_SCREEN_LED, 0.5, nullptr);
    }

    /** Lets pending slider notifications arrive. */
    static void settle() { MessageThread::pumpFor (30); }

    // A missing property reads as -1.0, outside the 0..10 range the sliders keep, so absence is
    // never mistaken for a slider value.
    double valueOf (const juce::Identifier& property) const
    {
        return static_cast<double> (state.getProperty (property, -1.0));
    }
};

} // namespace

TEST_F (SettingsFixture, DevicePageWritesFullBrightnessOnceTheMessageLoopRuns)
{
    DeviceSettingsComponent page (processor.apvts);

    EXPECT_EQ (page.brightnessSlider->getText(), "Brightness Screen & LED");
    // The constructor only queues the brightness write. It lands when settle() pumps the loop, and
    // is stored as a double.
    EXPECT_DOUBLE_EQ (valueOf (BRIGHTNESS_SCREEN_LED), 0.5) << "the write comes after the constructor";

    settle();
    EXPECT_DOUBLE_EQ (valueOf (BRIGHTNESS_SCREEN_LED), 10.0);
    EXPECT_TRUE (state.getProperty (BRIGHTNESS_SCREEN_LED).isDouble());
}

// A page destroyed before the loop runs leaves its queued write undone, so the tree keeps 0.5.
TEST_F (SettingsFixture, DevicePageDestroyedBeforeTheMessageLoopWritesNothing)
{
    {
        DeviceSettingsComponent page (processor.apvts);
    }
    settle();
    EXPECT_DOUBLE_EQ (valueOf (BRIGHTNESS_SCREEN_LED), 0.5);
}

// The slider already sits at 10, and 200 clamps to that same value. The slider does not move,
// sends nothing, and 200 stays in the tree.
TEST_F (SettingsFixture, OutOfRangeValueStaysWhenTheSliderIsAlreadyAtTheClampedValue)
{
    DeviceSettingsComponent page (processor.apvts);
    settle();
    ASSERT_DOUBLE_EQ (page.brightnessSlider->slider.getValue(), 10.0);

    state.setProperty (BRIGHTNESS_SCREEN_LED, 200.0, nullptr);
    settle();
    EXPECT_DOUBLE_EQ (valueOf (BRIGHTNESS_SCREEN_LED), 200.0);
}

TEST_F (SettingsFixture, OutOfRangeValueIsWrittenBackClampedWhenTheSliderMoves)
{
    DeviceSettingsComponent page (processor.apvts);
    settle();

    // Trace: 3.0 is in range, so both sides read 3.0. Then 200 moves the slider from 3 to 10,
    // which writes 10 back. Then -4 moves it to 0, which writes 0 back.
    state.setProperty (BRIGHTNESS_SCREEN_LED, 3.0, nullptr);
    settle();
    EXPECT_DOUBLE_EQ (page.brightnessSlider->slider.getValue(), 3.0);
    EXPECT_DOUBLE_EQ (valueOf (BRIGHTNESS_SCREEN_LED), 3.0);

    state.setProperty (BRIGHTNESS_SCREEN_LED, 200.0, nullptr);
    settle();
    EXPECT_DOUBLE_EQ (page.brightnessSlider->slider.getValue(), 10.0);
    EXPECT_DOUBLE_EQ (valueOf (BRIGHTNESS_SCREEN_LED), 10.0);

    state.setProperty (BRIGHTNESS_SCREEN_LED, -4.0, nullptr);
    settle();
    EXPECT_DOUBLE_EQ (valueOf (BRIGHTNESS_SCREEN_LED), 0.0);
}

TEST_F (SettingsFixture, ValueWrittenOnAnotherThreadIsFollowedOnTheMessageThread)
{
    DeviceSettingsComponent page (processor.apvts);
    settle();

    // Joining first guarantees the property is set before the check, yet the slider still reads 10
    // until the message thread runs.
    std::thread writer ([this] { state.setProperty (BRIGHTNESS_SCREEN_LED, 3.0, nullptr); });
    writer.join();
    EXPECT_DOUBLE_EQ (page.brightnessSlider->slider.getValue(), 10.0) << "the slider moves on the message thread only";

    // Pumps until the slider reaches 3.0, within the 2000 limit. The extra settle shows that the
    // move writes nothing new, since 3.0 is in range.
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return page.brightnessSlider->slider.getValue() == 3.0; }, 2000));
    settle();
    EXPECT_DOUBLE_EQ (valueOf (BRIGHTNESS_SCREEN_LED), 3.0);
}

TEST_F (SettingsFixture, PlugInPageWritesNothingWhenTheTreeHoldsNoneOfItsProperties)
{
    // createCopy is deep, so nothing the page does to state can reach before. isEquivalentTo then
    // compares contents after the page has been through a settle and been destroyed.
    const auto before = state.createCopy();
    {
        PlugInSettingsComponent page (processor.apvts);
        EXPECT_EQ (page.ignoreEmptyPresetsToggle->getButtonText(), "Ignore Empty Presets (ProTools Only)");
        settle();
    }
    settle();
    EXPECT_TRUE (state.isEquivalentTo (before));
}

TEST_F (SettingsFixture, PlugInPageSlidersFollowTheTreeAndWriteBackClamped)
{
    PlugInSettingsComponent page (processor.apvts);

    // Each row pairs a property with the slider the test expects to follow it, labelled with the
    // property's name. In every row, 4.0 is followed as is and 50.0 comes back as 10.0.
    struct Row { const juce::Identifier* property; LabeledSlider* slider; };
    const Row table[] = {
        { &PlugInSettingsComponent::knobResolutionProperty, page.knobResolutionSlider.get() },
        { &LIMIT_FPS, page.fpsSlider.get() },
        { &PLUGIN_SIZE, page.sizeSlider.get() },
    };

    for (const auto& row : table)
    {
        const auto name = row.property->toString();
        EXPECT_EQ (row.slider->getText(), name);

        state.setProperty (*row.property, 4.0, nullptr);
        settle();
        EXPECT_DOUBLE_EQ (row.slider->slider.getValue(), 4.0) << name;
        EXPECT_DOUBLE_EQ (valueOf (*row.property), 4.0) << name;

        state.setProperty (*row.property, 50.0, nullptr);
        settle();
        EXPECT_DOUBLE_EQ (valueOf (*row.property), 10.0) << name;
    }

    // The shared KNOB_RESOLUTION is a different property: no slider follows it.
    state.setProperty (KNOB_RESOLUTION, 7.0, nullptr);
    settle();
    // The slider still reads 10 from the loop's last row, where 50.0 was clamped. Setting
    // KNOB_RESOLUTION to 7 does not move it.
    EXPECT_DOUBLE_EQ (page.knobResolutionSlider->slider.getValue(), 10.0);
}

// Values present before construction are taken over. LIMIT_FPS 25 moves its slider to 10 and is
// written back as 10, PLUGIN_SIZE 6 is kept, and the absent knobResolutionProperty is not created.
TEST_F (SettingsFixture, PlugInPageTakesOverValuesTheTreeAlreadyHolds)
{
    state.setProperty (LIMIT_FPS, 25.0, nullptr);
    state.setProperty (PLUGIN_SIZE, 6.0, nullptr);

    PlugInSettingsComponent page (processor.apvts);
    settle();

    EXPECT_DOUBLE_EQ (page.fpsSlider->slider.getValue(), 10.0);
    EXPECT_DOUBLE_EQ (valueOf (LIMIT_FPS), 10.0);
    EXPECT_DOUBLE_EQ (page.sizeSlider->slider.getValue(), 6.0);
    EXPECT_FALSE (state.hasProperty (PlugInSettingsComponent::knobResolutionProperty));
}

TEST_F (SettingsFixture, SlidersStayBoundAcrossAPresetLoad)
{
    DeviceSettingsComponent page (processor.apvts);
    settle();

    // copyState gives a separate tree, and replaceState installs it. Later writes through state
    // still move the slider (4.0) and get clamped (30 becomes 10).
    auto loaded = processor.apvts.copyState();
    loaded.setProperty (BRIGHTNESS_SCREEN_LED, 2.0, nullptr);
    processor.apvts.replaceState (loaded);

    state.setProperty (BRIGHTNESS_SCREEN_LED, 4.0, nullptr);
    settle();
    EXPECT_DOUBLE_EQ (page.brightnessSlider->slider.getValue(), 4.0);

    state.setProperty (BRIGHTNESS_SCREEN_LED, 30.0, nullptr);
    settle();
    EXPECT_DOUBLE_EQ (valueOf (BRIGHTNESS_SCREEN_LED), 10.0);
    // ValueTree equality compares identity, so this shows that apvts.state is now the very tree
    // that was loaded.
    EXPECT_TRUE (state == loaded);
}

// On the real processor, brightness starts at 0.5. Building both pages replaces it with 10.0,
// while the plug-in page adds neither LIMIT_FPS nor PLUGIN_SIZE.
TEST (SettingsPagesOnTheProcessor, BuildingTheDevicePageReplacesTheStartBrightness)
{
    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;
    ASSERT_DOUBLE_EQ (static_cast<double> (state.getProperty (BRIGHTNESS_SCREEN_LED)), 0.5);

    {
        DeviceSettingsComponent devicePage (processor.apvts);
        PlugInSettingsComponent plugInPage (processor.apvts);
        // The pump's result is not checked here. The expectation after the block decides, once
        // both pages have been destroyed.
        MessageThread::pumpUntil ([&] { return static_cast<double> (state.getProperty (BRIGHTNESS_SCREEN_LED)) == 10.0; }, 2000);
    }

    EXPECT_DOUBLE_EQ (static_cast<double> (state.getProperty (BRIGHTNESS_SCREEN_LED)), 10.0);
    EXPECT_FALSE (state.hasProperty (LIMIT_FPS));
    EXPECT_FALSE (state.hasProperty (PLUGIN_SIZE));
}
