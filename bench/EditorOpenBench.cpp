// What opening the editor costs: construction to first paint of the whole window, with the image cache
// cold (the first editor of a session, or one opened after the pictures were released) and warm (closed and
// opened again), the memory an open editor adds, and repainting one knob while it turns, the way the window
// system asks for it (everything under the knob's rectangle, at scale 1 and 2).
#include "bench/BenchSupport.h"
#include "plugin/editor/WrappedSVAEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/shared/Identifiers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    /** The process's resident memory in MB (Linux), or -1. */
    double residentMegabytes()
    {
       #if defined (__linux__)
        std::ifstream status ("/proc/self/status");
        std::string line;
        while (std::getline (status, line))
            if (line.rfind ("VmRSS:", 0) == 0)
                return std::stod (line.substr (6)) / 1024.0;
       #endif
        return -1.0;
    }

    /** Paints the whole window once into an image of its size, as its first paint on screen would. */
    void paintOnce (juce::Component& window)
    {
        juce::Image target (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
        juce::Graphics g (target);
        window.paintEntireComponent (g, true);
    }

    double openAndPaint (MVW::PluginProcessor& processor, std::unique_ptr<juce::AudioProcessorEditor>& window)
    {
        const auto start = Clock::now();
        window.reset (processor.createEditor());
        paintOnce (*window);
        return millisecondsSince (start);
    }

    void benchOpening (MVW::PluginProcessor& processor)
    {
        std::unique_ptr<juce::AudioProcessorEditor> window;

        const double before = residentMegabytes();
        const double first = openAndPaint (processor, window);
        const double afterFirst = residentMegabytes();

        std::vector<double> cold, warm;
        for (int round = 0; round < 10; ++round)
        {
            window.reset();
            juce::ImageCache::releaseUnusedImages();
            cold.push_back (openAndPaint (processor, window));

            window.reset();
            warm.push_back (openAndPaint (processor, window));
        }
        const double afterRounds = residentMegabytes();
        window.reset();
        juce::ImageCache::releaseUnusedImages();
        const double closed = residentMegabytes();

        std::printf ("Opening the editor: construction to first paint, 1140 x 246\n");
        std::printf ("  %-46s %9.3f ms\n", "very first editor of the process", first);
        sva::bench::printSummary ("  cold image cache", sva::bench::summarise (cold), "ms");
        sva::bench::printSummary ("  warm image cache (closed and reopened)", sva::bench::summarise (warm), "ms");
        std::printf ("Memory (resident)\n");
        std::printf ("  %-46s %9.1f MB\n", "added by the first open editor", afterFirst - before);
        std::printf ("  %-46s %9.1f MB\n", "after 20 more open/close cycles, vs. first", afterRounds - afterFirst);
        std::printf ("  %-46s %9.1f MB\n\n", "after closing and releasing the pictures", closed - before);
    }

    void benchKnobRepaint (MVW::PluginProcessor& processor)
    {
        auto& state = processor.apvts.state;
        state.setProperty (DEVICE_IP, "10.77.0.2", nullptr);
        state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);

        std::printf ("Repainting one knob while it turns (everything under its rectangle)\n");
        for (const double scale : { 1.0, 2.0 })
        {
            std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditor());
            window->setSize (juce::roundToInt (1140 * scale), juce::roundToInt (246 * scale));
            auto& wrapped = dynamic_cast<WrappedSVAEditor&> (*window);
            auto& knob = *wrapped.svaEditor.knobs[1];
            paintOnce (*window);   // the background's buffered image exists from here on

            const auto area = window->getLocalArea (&knob, knob.getLocalBounds());
            juce::Image target (juce::Image::ARGB, window->getWidth(), window->getHeight(), true);
            auto* parameter = processor.apvts.getParameter ("4");

            std::vector<double> times;
            for (int step = 0; step < 1000; ++step)
            {
                parameter->setValueNotifyingHost ((float) (step % 256) / 255.0f);
                const auto start = Clock::now();
                juce::Graphics g (target);
                g.reduceClipRegion (area);
                window->paintEntireComponent (g, true);
                times.push_back (millisecondsSince (start) * 1000.0);
            }

            const auto label = juce::String ("  knob area ") + juce::String (area.getWidth()) + " x "
                              + juce::String (area.getHeight()) + " at scale " + juce::String (scale, 1);
            sva::bench::printSummary (label.toRawUTF8(), sva::bench::summarise (times), "us");
        }
    }
} // namespace

int main()
{
    sva::bench::isolateAndInitialise();
    {
        // The processor exists before and after every editor, as in a host.
        MVW::PluginProcessor processor;
        benchOpening (processor);
        benchKnobRepaint (processor);
    }
    sva::bench::shutdown();
    return 0;
}
