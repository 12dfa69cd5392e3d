/*
 * Renders the logo as an opaque 1200 by 300 picture. The field colour fills it, then the maker
 * mark and the brand word are drawn side by side in white, their combined width centred across the
 * picture.
 */
#include "Artwork.h"

namespace sva::artwork
{

namespace
{

constexpr int logoWidth = 1200;
constexpr int logoHeight = 300;

// The about window's own panel colour, so the logo's field merges with the window around it.
const juce::Colour field { 0xff30514c };

} // namespace

juce::Image renderLogo (const Fonts& fonts)
{
    juce::Image image (juce::Image::RGB, logoWidth, logoHeight, true);
    juce::Graphics g (image);
    g.fillAll (field);

    const auto text = makeTextPath (fonts.brandDemi, "Morvane", 150.0f, 0.05f);
    const auto markSize = 200.0f;
    const auto gap = 50.0f;
    // Only 0.85 of the mark's size counts towards the width, so the text starts 220 units right of
    // left. A 600-wide text gives a total of 820 and a left of 190.
    const auto total = markSize * 0.85f + gap + text.getBounds().getWidth();
    const auto left = (logoWidth - total) * 0.5f;
    const auto baseline = logoHeight * 0.5f + 75.0f;

    g.setColour (juce::Colours::white);
    g.fillPath (makerMark ({ left + markSize * 0.1f, logoHeight * 0.5f }, markSize));

    g.setColour (juce::Colours::white);
    g.fillPath (text, juce::AffineTransform::translation (left + markSize * 0.85f + gap, baseline));

    return image;
}

} // namespace sva::artwork
