/*
 * Draws rotary sliders from one filmstrip picture: setFilmstrip counts the frames once, and each
 * draw maps the slider's value to a frame with frameIndexFor and scales that frame into the
 * slider's bounds.
 */
#include "plugin/editor/LookAndFeelSlider.h"

#include <cmath>

void LookAndFeelSlider::setFilmstrip (juce::Image picture)
{
    filmstrip = std::move (picture);

    if (filmstrip.isNull())
    {
        numFrames = 0;
        return;
    }

    // Integer division: a 64 by 640 picture gives 10 frames of 64 by 64; one shorter than wide
    // gives 0 and leaves the old frame size.
    numFrames = filmstrip.getHeight() / filmstrip.getWidth();

    if (numFrames > 0)
    {
        frameHeight = filmstrip.getHeight() / numFrames;
        frameWidth = filmstrip.getWidth();
    }
}

int LookAndFeelSlider::frameIndexFor (double value, double minimum, double maximum, int frames)
{
    if (frames <= 0)
        return 0;

    const auto v = static_cast<float> (value);
    const auto lo = static_cast<float> (minimum);
    const auto hi = static_cast<float> (maximum);

    // An empty range would divide by zero; it shows the first frame.
    if (! (hi > lo))
        return 0;

    const float proportion = (v - lo) / (hi - lo);
    // Range 0 to 10 with 10 frames: value 5 scales to 4.5, frame 4, and only value 10 reaches
    // frame 9. A NaN value fails the finite test and shows frame 0.
    const float scaled = proportion * static_cast<float> (frames - 1);

    if (! std::isfinite (scaled) || scaled <= 0.0f)
        return 0;

    // Truncation, not rounding: the last frame belongs to the maximum alone.
    return juce::jmin (frames - 1, static_cast<int> (scaled));
}

void LookAndFeelSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float, float, float,
                                          juce::Slider& slider)
{
    if (filmstrip.isNull() || numFrames <= 0)
        return;

    const auto& range = slider.getRange();
    const int frame = frameIndexFor (slider.getValue(), range.getStart(), range.getEnd(), numFrames);

    g.drawImage (filmstrip, 0, 0, width, height, 0, frame * frameHeight, frameWidth, frameHeight);
}
