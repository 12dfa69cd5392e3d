#include "plugin/editor/ReducedPicture.h"
#include "plugin/editor/ReducedPictureCache.h"
#include "plugin/editor/PagedImage.h"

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

    /** Down one output row at a time: each source row it covers is averaged across and added with its weight.
        A source row on the border of two output rows is averaged across twice, which costs less than keeping
        every row's averages (for a 45000-row filmstrip, more memory than the picture itself). */
    template <int channels>
    void averageRows (const juce::Image::BitmapData& in, const juce::Image::BitmapData& out,
                      const std::vector<Span>& columns, const std::vector<Span>& rows, int width, int height)
    {
        std::vector<float> across ((size_t) width * (size_t) channels);
        std::vector<float> sum (across.size());

        for (int y = 0; y < height; ++y)
        {
            std::fill (sum.begin(), sum.end(), 0.0f);
            const auto& span = rows[(size_t) y];

            for (size_t k = 0; k < span.weights.size(); ++k)
            {
                std::fill (across.begin(), across.end(), 0.0f);
                const auto* line = in.getLinePointer (span.first + (int) k);
                auto* target = across.data();

                for (int x = 0; x < width; ++x, target += channels)
                {
                    const auto& columnSpan = columns[(size_t) x];
                    const auto* pixel = line + (size_t) columnSpan.first * (size_t) channels;

                    for (const auto weight : columnSpan.weights)
                    {
                        for (int c = 0; c < channels; ++c)
                            target[c] += weight * pixel[c];
                        pixel += channels;
                    }
                }

                const auto weight = span.weights[k];
                for (size_t i = 0; i < sum.size(); ++i)
                    sum[i] += weight * across[i];
            }

            auto* line = out.getLinePointer (y);
            for (size_t i = 0; i < sum.size(); ++i)
                line[i] = (juce::uint8) juce::jlimit (0, 255, juce::roundToInt (sum[i]));
        }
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

    // Every editor that draws this picture at this size shares one reduction.
    if (reduced.getWidth() != width || reduced.getHeight() != height)
        reduced = ReducedPictureCache::get (source, ReducedPictureCache::Kind::averaged, width, height,
                                            [&] { return reduce (source, width, height); });

    g.drawImage (reduced, area, juce::RectanglePlacement::stretchToFit);
}

juce::Image ReducedPicture::reduce (const juce::Image& picture, int width, int height)
{
    jassert (width > 0 && height > 0 && width <= picture.getWidth() && height <= picture.getHeight());

    // Both images in memory the same way, whatever image type the picture came in.
    const auto input = juce::SoftwareImageType().convert (picture);
    auto output = PagedImage::createForSize (input.getFormat(), width, height, false);

    const juce::Image::BitmapData in (input, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (output, juce::Image::BitmapData::writeOnly);
    jassert (in.pixelStride == out.pixelStride);

    // Every byte of a pixel is averaged alike: colour channels, and for ARGB the premultiplied alpha. The
    // count of bytes is fixed per format, so that the innermost loop is unrolled for it.
    const auto columns = spansFor (input.getWidth(), width);
    const auto rows = spansFor (input.getHeight(), height);

    switch (in.pixelStride)
    {
        case 4:  averageRows<4> (in, out, columns, rows, width, height); break;
        case 3:  averageRows<3> (in, out, columns, rows, width, height); break;
        default: averageRows<1> (in, out, columns, rows, width, height); break;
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
