// What the editor's pictures cost when an editor opens: decoding each embedded picture when no handle of it
// is held (cold) and taking it while one is (shared), the memory the decoded pixels would take and what is
// held for them, building the image manager, and painting one knob frame and the background (averaged down
// to the drawn size once per size). Figures for the editor's opening time.
#include "bench/BenchSupport.h"
#include "plugin/editor/EmbeddedPictures.h"
#include "plugin/editor/EmbeddedPicturesJpeg.h"
#include "plugin/editor/EmbeddedPicturesPixels.h"
#include "plugin/editor/LookAndFeelSlider.h"
#include "plugin/editor/ReducedPicture.h"
#include "plugin/editor/SVAImageManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <ctime>
#include <functional>

namespace
{
    using Clock = std::chrono::steady_clock;
    using EmbeddedPictures::Picture;

    double millisecondsOf (const std::function<void()>& work)
    {
        const auto start = Clock::now();
        work();
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    /** CPU time of the calling thread while the work runs: what it costs without a loaded machine's waits. */
    double cpuMillisecondsOf (const std::function<void()>& work)
    {
       #if defined (__linux__)
        timespec start {}, end {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &start);
        work();
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &end);
        return (double) (end.tv_sec - start.tv_sec) * 1000.0 + (double) (end.tv_nsec - start.tv_nsec) / 1.0e6;
       #else
        return millisecondsOf (work);
       #endif
    }

    /** The decoded picture's pixel memory, as the image holds it. */
    double megabytesOf (const juce::Image& image)
    {
        if (image.isNull())
            return 0.0;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        return (double) pixels.lineStride * (double) image.getHeight() / (1024.0 * 1024.0);
    }

    /** What is held for the picture: its one-byte copy or its decoded pixels while they are held. */
    double megabytesHeldFor (const juce::Image& image)
    {
        if (auto* onDemand = dynamic_cast<EmbeddedPictures::PixelsOnDemand*> (image.getPixelData()))
            return (double) onDemand->bytesHeld() / (1024.0 * 1024.0);
        return megabytesOf (image);
    }

    const char* formatName (const juce::Image& image)
    {
        return image.isARGB() ? "ARGB" : image.isRGB() ? "RGB" : image.isSingleChannel() ? "A8" : "none";
    }

    void benchDecoding()
    {
        std::printf ("Decoding each embedded picture (cold: no handle of it held; shared: one held)\n");
        std::printf ("%-22s %12s %10s %6s %10s %10s %12s %12s\n", "picture", "pixels", "encoded", "as", "decoded",
                     "held", "cold median", "shared median");

        double totalEncoded = 0, totalDecoded = 0, totalCold = 0;
        for (int i = 0; i < EmbeddedPictures::numPictures; ++i)
        {
            const auto picture = static_cast<Picture> (i);
            const int rounds = picture == Picture::knobFilmstrip ? 5 : 9;

            std::vector<double> cold, cached;
            juce::Image decoded;
            for (int r = 0; r < rounds; ++r)
            {
                decoded = {};
                // Until the pixels can be read: a large palette picture is read on a thread of its own.
                cold.push_back (millisecondsOf ([&] {
                    decoded = EmbeddedPictures::fromCache (picture);
                    if (decoded.isValid())
                        decoded.getPixelAt (0, 0);
                }));
            }
            for (int r = 0; r < 1000; ++r)
                cached.push_back (millisecondsOf ([&] { EmbeddedPictures::fromCache (picture); }));

            const auto bytes = EmbeddedPictures::bytesOf (picture);
            const double encodedKb = bytes.size / 1024.0;
            const double decodedMb = megabytesOf (decoded);
            const auto coldSummary = sva::bench::summarise (cold);
            totalEncoded += encodedKb;
            totalDecoded += decodedMb;
            totalCold += coldSummary.median;

            std::printf ("%-22s %5d x %5d %7.0f KB %6s %7.1f MB %7.1f MB %9.2f ms %10.2f us\n", EmbeddedPictures::fileNameOf (picture),
                         decoded.getWidth(), decoded.getHeight(), encodedKb, formatName (decoded), decodedMb, megabytesHeldFor (decoded),
                         coldSummary.median, sva::bench::summarise (cached).median * 1000.0);
        }

        std::printf ("%-22s %13s %7.0f KB %6s %7.1f MB %10s %9.2f ms\n", "all pictures", "", totalEncoded, "", totalDecoded, "", totalCold);

        // The filmstrip's read as one byte a pixel, done here on this thread: what its own thread spends.
        std::vector<double> reads;
        const auto strip = EmbeddedPictures::bytesOf (Picture::knobFilmstrip);
        for (int r = 0; r < 5; ++r)
            reads.push_back (millisecondsOf ([&] {
                EmbeddedPictures::PalettePicture read;
                EmbeddedPictures::readPalettePng (strip.data, (size_t) strip.size, read);
            }));
        sva::bench::printSummary ("  knob_filmstrip.png read as one byte a pixel", sva::bench::summarise (reads), "ms");

        // The panel: our reader into pages of its own against the framework's reader into the heap (CPU time).
        std::vector<double> ours, frameworks, stripCpu;
        const auto panel = EmbeddedPictures::bytesOf (Picture::backgroundGreen);
        for (int r = 0; r < 9; ++r)
        {
            ours.push_back (cpuMillisecondsOf ([&] { EmbeddedPictures::readJpeg (panel.data, (size_t) panel.size); }));
            frameworks.push_back (cpuMillisecondsOf ([&] { juce::ImageFileFormat::loadFrom (panel.data, (size_t) panel.size); }));
        }
        for (int r = 0; r < 5; ++r)
            stripCpu.push_back (cpuMillisecondsOf ([&] {
                EmbeddedPictures::PalettePicture read;
                EmbeddedPictures::readPalettePng (strip.data, (size_t) strip.size, read);
            }));
        sva::bench::printSummary ("  CPU: knob_filmstrip.png as one byte a pixel", sva::bench::summarise (stripCpu), "ms");
        sva::bench::printSummary ("  CPU: background_green.jpg, ours into pages", sva::bench::summarise (ours), "ms");
        sva::bench::printSummary ("  CPU: background_green.jpg, framework's reader", sva::bench::summarise (frameworks), "ms");
        std::printf ("\n");
    }

    void benchManager()
    {
        std::vector<double> cold, warm, blueFirst;
        for (int r = 0; r < 5; ++r)
        {
            cold.push_back (millisecondsOf ([] { SVAImageManager manager; manager.getBackgroundImage(); }));

            // While another manager holds the pictures (another editor open).
            SVAImageManager holder;
            holder.getBackgroundImage();
            warm.push_back (millisecondsOf ([] { SVAImageManager manager; manager.getBackgroundImage(); }));

            // As in an open editor, whose first paint has read the filmstrip before the user switches style.
            holder.knobFilmstrip->getPixelAt (0, 0);
            blueFirst.push_back (millisecondsOf ([&] { holder.getBackgroundForStyle (false); }));
        }

        std::printf ("Image manager as an editor builds it (filmstrip, buttons, screen, green background)\n");
        sva::bench::printSummary ("  no other manager", sva::bench::summarise (cold), "ms");
        sva::bench::printSummary ("  another manager holds the pictures", sva::bench::summarise (warm), "ms");
        sva::bench::printSummary ("  first switch to the blue style", sva::bench::summarise (blueFirst), "ms");

        SVAImageManager manager;
        manager.getBackgroundImage();
        manager.getBackgroundForStyle (false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2 * (int) EmbeddedPictures::PixelsOnDemand::lingerMilliseconds + 200);
        const double held = megabytesHeldFor (*manager.knobFilmstrip) + megabytesHeldFor (*manager.buttonImage)
                          + megabytesHeldFor (*manager.buttonDownImage) + megabytesHeldFor (*manager.getExtraImage (0))
                          + megabytesHeldFor (manager.getBackgroundImage());
        std::printf ("  held for the pictures once idle: %.1f MB (of which the blue style %.1f MB); "
                     "every further editor shares them; the drawn reductions come on top\n\n",
                     held, megabytesHeldFor (manager.getBackgroundForStyle (false)));
    }

    void benchPainting()
    {
        SVAImageManager manager;
        LookAndFeelSlider lookAndFeel;
        lookAndFeel.setFilmstrip (*manager.knobFilmstrip);

        juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
        slider.setRange (0.0, 255.0, 0.01);
        slider.setLookAndFeel (&lookAndFeel);

        std::printf ("Painting (software renderer)\n");
        for (int size : { 100, 200 })
        {
            juce::Image target (juce::Image::ARGB, size, size, true);
            std::vector<double> times;
            for (int r = 0; r < 2000; ++r)
            {
                slider.setValue ((r * 37) % 256, juce::dontSendNotification);
                juce::Graphics g (target);
                times.push_back (millisecondsOf ([&] {
                    lookAndFeel.drawRotarySlider (g, 0, 0, size, size, 0.0f, 0.0f, 0.0f, slider);
                }) * 1000.0);
            }
            const auto label = juce::String ("  one knob frame into ") + juce::String (size) + " x " + juce::String (size);
            sva::bench::printSummary (label.toRawUTF8(), sva::bench::summarise (times), "us");
        }
        slider.setLookAndFeel (nullptr);

        // The background is averaged down to the drawn size once per size and shared, then that reduction is drawn.
        for (float scale : { 0.75f, 1.0f, 2.0f })
        {
            const int w = juce::roundToInt (1140 * scale), h = juce::roundToInt (208 * scale);
            juce::Image target (juce::Image::ARGB, w, h, true);
            std::vector<double> firstTimes, againTimes;
            MVW::ReducedPicture kept (manager.getBackgroundImage());
            for (int r = 0; r < 20; ++r)
            {
                juce::Graphics g (target);
                MVW::ReducedPicture fresh (manager.getBackgroundImage());
                firstTimes.push_back (millisecondsOf ([&] { fresh.draw (g, target.getBounds().toFloat()); }));
                againTimes.push_back (millisecondsOf ([&] { kept.draw (g, target.getBounds().toFloat()); }));
            }
            const auto size = juce::String (w) + " x " + juce::String (h);
            // Only the first fresh drawer reduces: the later ones share the reduction the kept drawer holds.
            sva::bench::printSummary (("  background into " + size + ", a fresh drawer (max: reducing)").toRawUTF8(),
                                      sva::bench::summarise (firstTimes), "ms");
            sva::bench::printSummary (("  background into " + size + ", painted again").toRawUTF8(),
                                      sva::bench::summarise (againTimes), "ms");
        }
    }
} // namespace

int main()
{
    sva::bench::isolateAndInitialise();
    benchDecoding();
    benchManager();
    benchPainting();
    sva::bench::shutdown();
    return 0;
}
