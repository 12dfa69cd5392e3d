/*
 * Tests a rotary knob that LookAndFeelSlider draws from a vertical filmstrip, and the
 * SliderWithOverrideLED wrapper that shows a red corner mark and disables its slider while the
 * parameter node's MANUAL_OVERRIDE child holds a true flag. KnobFixture builds one knob on
 * parameter "2" of a KnobStateProcessor state, with a SliderAttachment tying the slider to that
 * parameter. Tests move the value through the parameter, write flags with reportOverride, and
 * check the knob by reading pixels from snapshots. Teardown must drop the attachment and the look
 * and feel before the knob goes, and it tolerates being called twice.
 */
#include "plugin/editor/EmbeddedPictures.h"
#include "plugin/editor/LookAndFeelSlider.h"
#include "plugin/editor/SliderWithOverrideLED.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/editor_components/TestState.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using sva::test::KnobStateProcessor;
using sva::test::MessageThread;
using sva::test::snapshotOf;

namespace
{

/** A filmstrip whose frame k is one flat colour with red = k, so a pixel tells which frame was drawn. */
juce::Image numberedFilmstrip (int frameSize, int frames)
{
    // Frames are stacked top to bottom, so frame k occupies rows k * frameSize to (k + 1) *
    // frameSize - 1; the true argument starts the strip cleared.
    juce::Image strip (juce::Image::ARGB, frameSize, frameSize * frames, true);
    juce::Graphics g (strip);
    for (int k = 0; k < frames; ++k)
    {
        // Red and green both encode k, so k must stay below 256 to fit a byte; with 180 frames
        // every frame gets a distinct colour.
        g.setColour (juce::Colour (static_cast<juce::uint8> (k), static_cast<juce::uint8> (255 - k), 128));
        g.fillRect (0, k * frameSize, frameSize, frameSize);
    }
    return strip;
}

/** Writes a knob's override flag the way the unit's report handling does: the first report appends the
    MANUAL_OVERRIDE child with the flag already set, later ones change the child's property. */
void reportOverride (juce::ValueTree paramNode, bool flag)
{
    // An absent child comes back invalid, which sends the first report down the append path below.
    auto child = paramNode.getChildWithName (MANUAL_OVERRIDE);
    if (child.isValid())
    {
        child.setProperty (MANUAL_OVERRIDE, flag, nullptr);
        return;
    }

    // The property is set before the append, so the child never sits in the tree without its flag.
    juce::ValueTree fresh (MANUAL_OVERRIDE);
    fresh.setProperty (MANUAL_OVERRIDE, flag, nullptr);
    paramNode.appendChild (fresh, nullptr);
}

/** A knob set up as the editor sets up each of its knobs, attached to one parameter of a state shaped like the
    plug-in's. */
struct KnobFixture : ::testing::Test
{
    KnobStateProcessor processor;
    LookAndFeelSlider lookAndFeel;
    // Taken once at construction; after replaceState this still refers to the old node, which the
    // preset-load test relies on.
    juce::ValueTree node { processor.paramNode ("2") };
    std::unique_ptr<MVW::SliderWithOverrideLED> knob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    // With followReplacedTree the knob is also given the live state tree, which lets it move to a
    // new node after replaceState; without it the knob keeps the node it was given.
    void build (juce::Image filmstrip, int size = 100, bool followReplacedTree = true)
    {
        knob = followReplacedTree ? std::make_unique<MVW::SliderWithOverrideLED> (node, processor.apvts.state)
                                  : std::make_unique<MVW::SliderWithOverrideLED> (node);
        // Made after the knob, because it binds to knob->slider; TearDown therefore resets it
        // first.
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, "2", knob->slider);
        knob->slider.setLookAndFeel (&lookAndFeel);
        // An empty image, passed as {} by most tests, leaves no frames, so the knob body draws
        // nothing and any red comes only from the mark.
        lookAndFeel.setFilmstrip (std::move (filmstrip));
        knob->slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->setBounds (0, 0, size, size);
    }

    void TearDown() override
    {
        // TearDown can run twice (NullOrTooShortFilmstripDrawsNothing calls it inside its loop
        // before the framework calls it again); the null check makes the second call harmless.
        attachment.reset();
        if (knob != nullptr)
            knob->slider.setLookAndFeel (nullptr);
        knob.reset();
    }

    void setValue (float plainValue)
    {
        auto* parameter = processor.apvts.getParameter ("2");
        // The parameter takes a normalised value; with the 0 to 255 range these tests assume,
        // 127.5 becomes 0.5.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    /** The bounds of the pure red pixels in a snapshot of the knob (empty when there are none). */
    juce::Rectangle<int> redArea()
    {
        const auto shot = snapshotOf (*knob);
        juce::Rectangle<int> area;
        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
                if (sva::test::isPureRed (shot.getPixelAt (x, y)))
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
        return area;
    }

    void expectMarkShown (int width, int height)
    {
        EXPECT_TRUE (knob->led.isVisible());
        // A 10 by 10 mark inset 2 pixels from the bottom-right corner: for a 100 by 100 knob that
        // is (88, 88, 10, 10).
        EXPECT_EQ (knob->led.getBounds(), juce::Rectangle<int> (width - 12, height - 12, 10, 10));
        EXPECT_FALSE (knob->slider.isEnabled());

        // Inside the rounded outline the mark is solid red; nothing red lies outside its 10 by 10 square.
        const auto red = redArea();
        EXPECT_FALSE (red.isEmpty());
        EXPECT_TRUE (juce::Rectangle<int> (width - 12, height - 12, 10, 10).contains (red)) << red.toString();
        // The inner 6 by 6 square sits 2 pixels inside the mark, (90, 90, 6, 6) at 100 by 100,
        // leaving the rounded corners unchecked.
        EXPECT_TRUE (red.contains (juce::Rectangle<int> (width - 10, height - 10, 6, 6))) << red.toString();
    }

    void expectMarkHidden()
    {
        EXPECT_FALSE (knob->led.isVisible());
        EXPECT_TRUE (knob->slider.isEnabled());
        EXPECT_TRUE (redArea().isEmpty());
    }
};

} // namespace

TEST (LookAndFeelSlider, DerivesFramesFromTheFilmstrip)
{
    struct Row { int width, height, frames, frameWidth, frameHeight; };
    // Every row fits frames = height / width truncated and frameHeight = height / frames: 250 /
    // 100 truncates to 2, then 250 / 2 = 125.
    const Row table[] = {
        { 250, 45000, 180, 250, 250 },
        { 20, 3600, 180, 20, 20 },
        { 100, 250, 2, 100, 125 },   // frames need not be square: the height is shared out
        { 64, 64, 1, 64, 64 },
    };

    for (const auto& row : table)
    {
        LookAndFeelSlider lookAndFeel;
        lookAndFeel.setFilmstrip (juce::Image (juce::Image::ARGB, row.width, row.height, true));
        EXPECT_EQ (lookAndFeel.numFrames, row.frames) << row.width << "x" << row.height;
        EXPECT_EQ (lookAndFeel.frameWidth, row.frameWidth) << row.width << "x" << row.height;
        EXPECT_EQ (lookAndFeel.frameHeight, row.frameHeight) << row.width << "x" << row.height;
    }
}

TEST (LookAndFeelSlider, NullOrTooShortPictureHasNoFramesAndKeepsTheOldFrameSize)
{
    LookAndFeelSlider lookAndFeel;
    EXPECT_EQ (lookAndFeel.numFrames, 0);

    // A 300 by 200 strip gives 200 / 300 = 0 frames, so it is as unusable as a null image.
    for (const auto& unusable : { juce::Image(), juce::Image (juce::Image::ARGB, 300, 200, true) })
    {
        // A good strip is loaded first so the assertions can show the unusable one keeps the 250
        // by 250 frame size.
        lookAndFeel.setFilmstrip (juce::Image (juce::Image::ARGB, 250, 45000, true));
        lookAndFeel.setFilmstrip (unusable);
        EXPECT_EQ (lookAndFeel.numFrames, 0);
        EXPECT_EQ (lookAndFeel.frameWidth, 250);
        EXPECT_EQ (lookAndFeel.frameHeight, 250);
    }
}

TEST (LookAndFeelSlider, FrameIndexTruncatesAndSurvivesAnEmptyRange)
{
    // The expected values fit the index as (value - min) / (max - min) * (frames - 1), truncated
    // and clamped to the frame range: 300 gives 179, -3 gives 0, and an empty range or zero frames
    // gives 0.
    EXPECT_EQ (LookAndFeelSlider::frameIndexFor (0.0, 0.0, 255.0, 180), 0);
    EXPECT_EQ (LookAndFeelSlider::frameIndexFor (255.0, 0.0, 255.0, 180), 179);
    EXPECT_EQ (LookAndFeelSlider::frameIndexFor (127.5, 0.0, 255.0, 180), 89);
    EXPECT_EQ (LookAndFeelSlider::frameIndexFor (5.0, 5.0, 5.0, 180), 0);
    EXPECT_EQ (LookAndFeelSlider::frameIndexFor (300.0, 0.0, 255.0, 180), 179);
    EXPECT_EQ (LookAndFeelSlider::frameIndexFor (-3.0, 0.0, 255.0, 180), 0);
    EXPECT_EQ (LookAndFeelSlider::frameIndexFor (100.0, 0.0, 255.0, 0), 0);
}

TEST_F (KnobFixture, DrawsTheFrameOfTheParametersValue)
{
    // 20-pixel frames are scaled into a 40-pixel knob; pixel (20, 20) sits inside a flat frame, so
    // scaling cannot blend its colour.
    build (numberedFilmstrip (20, 180), 40);

    struct Row { float value; int frame; };
    const Row table[] = {
        { 0.0f, 0 },        // minimum: the first frame
        { 255.0f, 179 },    // maximum: the last frame, and only there
        { 127.5f, 89 },     // 0.5 x 179 = 89.5 truncates
        { 1.0f, 0 },
        { 63.75f, 44 },
        { 254.99f, 178 },
    };

    for (const auto& row : table)
    {
        setValue (row.value);
        // Confirms the attachment has carried the value to the slider before the snapshot, so a
        // wrong frame cannot come from a stale value.
        ASSERT_FLOAT_EQ (static_cast<float> (knob->slider.getValue()), row.value);
        const auto centre = snapshotOf (*knob).getPixelAt (20, 20);
        EXPECT_EQ (centre.getRed(), row.frame) << "value " << row.value;
        EXPECT_EQ (centre.getGreen(), 255 - row.frame) << "value " << row.value;
    }
}

TEST_F (KnobFixture, NullOrTooShortFilmstripDrawsNothing)
{
    for (const auto& unusable : { juce::Image(), juce::Image (juce::Image::ARGB, 300, 200, true) })
    {
        build (numberedFilmstrip (20, 180), 100);
        setValue (200.0f);
        // Proves the knob did draw with the good strip, so the transparency below is due to the
        // unusable one.
        ASSERT_FALSE (sva::test::isFullyTransparent (snapshotOf (*knob)));

        lookAndFeel.setFilmstrip (unusable);
        EXPECT_TRUE (sva::test::isFullyTransparent (snapshotOf (*knob)));
        TearDown();
    }
}

TEST_F (KnobFixture, TheEmbeddedFilmstripShowsEachFrameScaledIntoTheKnob)
{
    const auto strip = EmbeddedPictures::fromCache (EmbeddedPictures::Picture::knobFilmstrip);
    // 45000 / 250 gives 180 square frames of 250 pixels, as in DerivesFramesFromTheFilmstrip.
    ASSERT_EQ (strip.getWidth(), 250);
    ASSERT_EQ (strip.getHeight(), 45000);
    build (strip, 100);

    for (const auto& [value, frame] : { std::pair<float, int> { 0.0f, 0 }, { 127.5f, 89 }, { 255.0f, 179 } })
    {
        setValue (value);

        juce::Image expected (juce::Image::ARGB, 100, 100, true);
        {
            juce::Graphics g (expected);
            // Source row frame * 250 picks that frame, scaled down to 100 by 100; the knob has to
            // scale the same way for the exact match below.
            g.drawImage (strip, 0, 0, 100, 100, 0, frame * 250, 250, 250);
        }

        const auto shot = snapshotOf (*knob);
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (shot.getPixelAt (x, y) != expected.getPixelAt (x, y))
                    ++differing;

        EXPECT_EQ (differing, 0) << "value " << value;
    }
}

TEST_F (KnobFixture, MarkFollowsTheUnitsOverrideFlagFromItsFirstReport)
{
    build ({}, 100);
    expectMarkHidden();

    // The first report appends the MANUAL_OVERRIDE child already set.
    reportOverride (node, true);
    expectMarkShown (100, 100);

    reportOverride (node, false);
    expectMarkHidden();

    reportOverride (node, true);
    expectMarkShown (100, 100);

    reportOverride (node, true);   // the same value again changes nothing
    expectMarkShown (100, 100);
}

TEST_F (KnobFixture, KnobBuiltWhileTheFlagIsSetShowsTheMarkAtOnce)
{
    // The flag exists before the knob is built, so the knob must read it at construction rather
    // than wait for a change.
    reportOverride (node, true);
    build ({}, 100);
    expectMarkShown (100, 100);
}

TEST_F (KnobFixture, OtherPropertiesLeaveMarkAndSliderAlone)
{
    build ({}, 100);

    for (bool flag : { false, true })
    {
        reportOverride (node, flag);
        // Changes to an unrelated node property, another property on the override child and a
        // sibling property must neither show nor hide the mark.
        node.setProperty ("value", 42.0f, nullptr);
        node.getChildWithName (MANUAL_OVERRIDE).setProperty ("other", flag ? 1 : 2, nullptr);
        node.setProperty (BRIGHTNESS_SCREEN_LED, flag ? 3 : 4, nullptr);

        EXPECT_EQ (knob->led.isVisible(), flag);
        EXPECT_EQ (knob->slider.isEnabled(), ! flag);
    }
}

TEST_F (KnobFixture, AnotherKnobsFlagIsNotThisKnobs)
{
    build ({}, 100);
    // Parameter "4" has its own node; a flag there must not reach the knob on "2".
    reportOverride (processor.paramNode ("4"), true);
    expectMarkHidden();
}

TEST_F (KnobFixture, ShownMarkMovesWithTheCornerHiddenMarkStays)
{
    build ({}, 100);
    reportOverride (node, true);

    knob->setSize (150, 80);
    expectMarkShown (150, 80);

    reportOverride (node, false);
    const auto hiddenBounds = knob->led.getBounds();
    knob->setSize (60, 60);
    // Only a shown mark is moved to the new corner; a hidden one keeps its old bounds.
    EXPECT_EQ (knob->led.getBounds(), hiddenBounds);

    reportOverride (node, true);
    // Showing it again places it for the current 60 by 60 size, at (48, 48).
    expectMarkShown (60, 60);
}

TEST_F (KnobFixture, DisabledKnobRefusesTheMouseButFollowsTheParameter)
{
    build ({}, 100);
    setValue (100.0f);

    // Calls the slider's mouse handlers directly with hand-built events; on a RotaryVerticalDrag
    // slider, dragging upward from y 80 to y 10 raises the value.
    auto drag = [this] (float fromY, float toY)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        auto event = [&] (float y, bool dragged)
        {
            return juce::MouseEvent (source, { 50.0f, y }, juce::ModifierKeys::leftButtonModifier,
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &knob->slider, &knob->slider, now, { 50.0f, fromY }, now, 1, dragged);
        };
        knob->slider.mouseDown (event (fromY, false));
        knob->slider.mouseDrag (event (toY, true));
        knob->slider.mouseUp (event (toY, true));
    };

    reportOverride (node, true);
    drag (80.0f, 10.0f);
    // While the mark is shown the slider is disabled, so the drag leaves the parameter at 100.
    EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("2")->load(), 100.0f);

    // The unit's reports and automation still move it.
    setValue (150.0f);
    EXPECT_DOUBLE_EQ (knob->slider.getValue(), 150.0);

    reportOverride (node, false);
    drag (80.0f, 10.0f);
    // Once the flag clears, the same drag works and lifts the value past 150.
    EXPECT_GT (processor.apvts.getRawParameterValue ("2")->load(), 150.0f);
}

TEST_F (KnobFixture, FlagWrittenOnAnotherThreadReachesTheKnob)
{
    build ({}, 100);

    // The writer takes the message manager's lock more than once, so the message loop keeps running until
    // the write has returned, not merely until the mark first shows.
    std::atomic<bool> written { false };
    std::thread writer ([this, &written] {
        reportOverride (node, true);
        written = true;
    });
    // If the first pump times out, the longer second one keeps the message loop serving the writer
    // so the join below cannot hang; the test still fails through finished.
    const bool finished = MessageThread::pumpUntil ([&written] { return written.load(); }, 5000);
    if (! finished)
        MessageThread::pumpUntil ([&written] { return written.load(); }, 60000);
    writer.join();

    EXPECT_TRUE (finished);
    // A short extra pump lets any update posted by the write land before checking.
    MessageThread::pumpFor (20);
    expectMarkShown (100, 100);
}

TEST_F (KnobFixture, AfterAPresetLoadTheKnobFollowsItsNewParamNode)
{
    build ({}, 100);
    reportOverride (node, true);
    expectMarkShown (100, 100);

    // A preset load replaces the whole tree; the new one carries no override records yet.
    auto loaded = processor.apvts.copyState();
    for (auto child : loaded)
        child.removeChild (child.getChildWithName (MANUAL_OVERRIDE), nullptr);
    processor.apvts.replaceState (loaded);

    const auto newNode = processor.paramNode ("2");
    // replaceState installs a new tree, so the node for "2" is a different object from the one the
    // fixture holds.
    ASSERT_FALSE (newNode == node);
    EXPECT_TRUE (knob->paramNode == newNode);
    expectMarkHidden();

    // The unit's next report lands on the new node, and the knob hears it.
    reportOverride (newNode, true);
    expectMarkShown (100, 100);

    // The replaced node is no longer the knob's business.
    reportOverride (node, false);
    expectMarkShown (100, 100);
}

TEST_F (KnobFixture, KnobWithoutTheLiveTreeStaysOnItsNode)
{
    build ({}, 100, false);

    // Even a replacement with an identical copy leaves a knob built without the live tree on its
    // original node.
    processor.apvts.replaceState (processor.apvts.copyState());
    EXPECT_TRUE (knob->paramNode == node);

    reportOverride (node, true);
    expectMarkShown (100, 100);

    // Moved by hand, it takes the new node's (absent) flag.
    knob->followParamNode (processor.paramNode ("2"));
    expectMarkHidden();
}
