#include "plugin/editor/ReducedPicture.h"

#include <cmath>
#include <vector>

namespace MVW
{

namespace
{
    /** The source pixels one output pixel covers along an axis, and how much of it each one covers. */
    struct Span
    {
        int first = 0;
        std::vector<float> weights;
    };

    std::vector<Span> spansFor (int sourceLength, int length)
    {
        std::vector<Span> spans ((size_t) length);
        const double ratio = (double) sourceLength / length;

        for (int i = 0; i < length; ++i)
        {
            const double start = i * ratio;
            const double end = (i + 1) * ratio;
            auto& span = spans[(size_t) i];
            span.first = (int) std::floor (start);
            const int last = juce::jmin (sourceLength, (int) std::ceil (end));

            for (int s = span.first; s < last; ++s)
            {
                const double covered = juce::jmin (end, (double) s + 1.0) - juce::jmax (start, (double) s);
                span.weights.push_back ((float) (covered / ratio));
            }
        }

        return spans;
    }
} // namespace

ReducedPicture::ReducedPicture (juce::Image picture)
    : source (std::move (picture))
{
}

void ReducedPicture::setSource (const juce::Image& picture)
{
    if (picture == source)
        return;

    source = picture;
    reduced = {};
}

void ReducedPicture::draw (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (! source.isValid() || area.isEmpty())
        return;

    // The context's scale turns the area into device pixels: the editor's scale, the display's, or both.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = juce::jlimit (1, source.getWidth(), juce::roundToInt (area.getWidth() * scale));
    const int height = juce::jlimit (1, source.getHeight(), juce::roundToInt (area.getHeight() * scale));

    if (width == source.getWidth() && height == source.getHeight())
    {
        g.drawImage (source, area, juce::RectanglePlacement::stretchToFit);
        return;
    }

    if (reduced.getWidth() != width || reduced.getHeight() != height)
        reduced = reduce (source, width, height);

    g.drawImage (reduced, area, juce::RectanglePlacement::stretchToFit);
}

juce::Image ReducedPicture::reduce (const juce::Image& picture, int width, int height)
{
    jassert (width > 0 && height > 0 && width <= picture.getWidth() && height <= picture.getHeight());

    // Both images in memory the same way, whatever image type the picture came in.
    const auto input = juce::SoftwareImageType().convert (picture);
    juce::Image output (input.getFormat(), width, height, false, juce::SoftwareImageType());

    const juce::Image::BitmapData in (input, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (output, juce::Image::BitmapData::writeOnly);
    jassert (in.pixelStride == out.pixelStride);

    // Every byte of a pixel is averaged alike: colour channels, and for ARGB the premultiplied alpha.
    const int channels = in.pixelStride;
    const int sourceHeight = input.getHeight();
    const auto columns = spansFor (input.getWidth(), width);
    const auto rows = spansFor (sourceHeight, height);

    // Across first, into one row of averages per source row; then down.
    std::vector<float> across ((size_t) sourceHeight * (size_t) width * (size_t) channels, 0.0f);

    for (int y = 0; y < sourceHeight; ++y)
    {
        const auto* line = in.getLinePointer (y);
        auto* target = across.data() + (size_t) y * (size_t) width * (size_t) channels;

        for (int x = 0; x < width; ++x, target += channels)
        {
            const auto& span = columns[(size_t) x];
            const auto* pixel = line + (size_t) span.first * (size_t) channels;

            for (const auto weight : span.weights)
            {
                for (int c = 0; c < channels; ++c)
                    target[c] += weight * pixel[c];
                pixel += channels;
            }
        }
    }

    std::vector<float> sum ((size_t) width * (size_t) channels);

    for (int y = 0; y < height; ++y)
    {
        std::fill (sum.begin(), sum.end(), 0.0f);
        const auto& span = rows[(size_t) y];

        for (size_t k = 0; k < span.weights.size(); ++k)
        {
            const auto weight = span.weights[k];
            const auto* row = across.data() + (size_t) (span.first + (int) k) * sum.size();

            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += weight * row[i];
        }

        auto* line = out.getLinePointer (y);
        for (size_t i = 0; i < sum.size(); ++i)
            line[i] = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (sum[i]));
    }

    return output;
}

void ReducedImageComponent::paint (juce::Graphics& g)
{
    const auto& image = getImage();
    if (! image.isValid())
        return;

    picture.setSource (image);
    g.setOpacity (1.0f);
    picture.draw (g, getImagePlacement().appliedTo (image.getBounds().toFloat(), getLocalBounds().toFloat()));
}

} // namespace MVW
