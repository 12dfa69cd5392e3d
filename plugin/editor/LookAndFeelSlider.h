#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Draws a rotary slider as one frame of a filmstrip: square frames stacked top to bottom, each as wide as
    the picture. The frame follows the slider's value linearly over its range; the first frame is the
    minimum and the last frame is reached only at the maximum. One instance serves all knobs of an editor. */
class LookAndFeelSlider : public juce::LookAndFeel_V4
{
public:
    LookAndFeelSlider() = default;

    /** Keeps the picture and derives the frame count and size from it. A null picture, or one shorter than
        it is wide, has no frames and draws nothing. */
    void setFilmstrip (juce::Image picture);

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** The frame shown for a value of a range: truncated, in single precision, 0 for an empty range. */
    static int frameIndexFor (double value, double minimum, double maximum, int numFrames);

    juce::Image filmstrip;
    int numFrames = 0;
    int frameWidth = 0;
    int frameHeight = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelSlider)
};
