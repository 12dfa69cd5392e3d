// What opening the editor costs: construction to first paint of the whole window at scale 1 and 2, with no
// other editor open (every picture decoded again: the first editor of a session, or one opened after all
// were closed) and with another editor open (the pictures shared); the memory the first editor adds, each
// further editor of another instance, and what is left a second after closing them all; and repainting one
// knob while it turns, the way the window system asks for it (everything under the knob's rectangle).
//
// Memory is given three ways, because glibc's malloc keeps freed memory for reuse: the process's resident
// memory (VmRSS) as the system sees it, the bytes malloc has handed out and not had back (mallinfo2), and the
// resident memory after malloc_trim, which returns what malloc keeps but nobody uses. The first round at scale 1
// also pays what a process pays once for any editor (program and font pages read in, the framework's caches);
// a second round at scale 1 shows what an editor costs and gives back once that is paid.
#include "bench/BenchSupport.h"
#include "plugin/editor/EmbeddedPictures.h"
#include "plugin/editor/WrappedSVAEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if defined (__GLIBC__)
 #include <malloc.h>
#endif

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

namespace
{
    using Clock = std::chrono::steady_clock;
    using Editor = std::unique_ptr<juce::AudioProcessorEditor>;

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

    struct Memory
    {
        double resident = -1, allocated = -1, residentTrimmed = -1;
    };

    /** Lets the message loop run (the pictures' idle pixels are let go on it), then reads the memory. */
    Memory settleAndMeasure (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
        Memory memory;
        memory.resident = residentMegabytes();
       #if defined (__GLIBC__)
        const auto info = mallinfo2();
        memory.allocated = (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
        malloc_trim (0);
        memory.residentTrimmed = residentMegabytes();
       #endif
        return memory;
    }

    void printMemory (const char* label, const Memory& now, const Memory& base)
    {
        std::printf ("  %-44s resident %+7.1f MB   allocated %+7.1f MB   resident after trim %+7.1f MB\n", label,
                     now.resident - base.resident, now.allocated - base.allocated,
                     now.residentTrimmed - base.residentTrimmed);
    }

    /** Paints the whole window once into an image of its size, as its first paint on screen would. */
    void paintOnce (juce::Component& window)
    {
        juce::Image target (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
        juce::Graphics g (target);
        window.paintEntireComponent (g, true);
    }

    /** CPU time of the calling thread in ms: what opening costs without the waits a loaded machine adds. */
    double threadCpuMilliseconds()
    {
       #if defined (__linux__)
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
       #else
        return 0.0;
       #endif
    }

    std::vector<double>* cpuTimes = nullptr;   // where openAndPaint also puts its CPU time, when set

    /** Builds the editor, gives it the scale's size (as a stored scale would) and paints it once. */
    double openAndPaint (MVW::PluginProcessor& processor, Editor& window, double scale)
    {
        const auto cpuStart = threadCpuMilliseconds();
        const auto start = Clock::now();
        window.reset (processor.createEditor());
        window->setSize ((int) (1140 * scale), (int) (246 * scale));
        paintOnce (*window);
        const auto elapsed = millisecondsSince (start);
        if (cpuTimes != nullptr)
            cpuTimes->push_back (threadCpuMilliseconds() - cpuStart);
        return elapsed;
    }

    void benchMemory (juce::OwnedArray<MVW::PluginProcessor>& processors, double scale, const char* round)
    {
        std::printf ("Memory at scale %.0f, %s (each figure 1 s after the last change, against no editor)\n", scale, round);
        const auto before = settleAndMeasure (1000);

        std::vector<Editor> windows (processors.size());
        openAndPaint (*processors[0], windows[0], scale);
        const auto one = settleAndMeasure (1000);

        for (int i = 1; i < processors.size(); ++i)
            openAndPaint (*processors[i], windows[(size_t) i], scale);
        const auto eight = settleAndMeasure (1000);

        for (auto& window : windows)
            window.reset();
        const auto closed = settleAndMeasure (1000);

        printMemory ("one editor open", one, before);
        printMemory ("eight editors of eight instances open", eight, before);
        std::printf ("  %-44s resident %+7.1f MB   allocated %+7.1f MB   resident after trim %+7.1f MB\n",
                     "each further editor", (eight.resident - one.resident) / 7.0, (eight.allocated - one.allocated) / 7.0,
                     (eight.residentTrimmed - one.residentTrimmed) / 7.0);
        printMemory ("1 s after closing all eight", closed, before);
        std::printf ("\n");
    }

    void benchOpening (juce::OwnedArray<MVW::PluginProcessor>& processors)
    {
        std::printf ("Opening the editor: construction to first paint, 20 rounds each\n");
        for (const double scale : { 1.0, 2.0 })
        {
            std::vector<double> alone, besideAnother, aloneCpu, besideAnotherCpu;
            Editor window, other;

            cpuTimes = &aloneCpu;
            for (int round = 0; round < 20; ++round)
            {
                // Alone: the last editor closed, so every picture is decoded again.
                window.reset();
                alone.push_back (openAndPaint (*processors[0], window, scale));
                window.reset();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }

            cpuTimes = nullptr;
            openAndPaint (*processors[1], other, scale);
            cpuTimes = &besideAnotherCpu;
            for (int round = 0; round < 20; ++round)
            {
                besideAnother.push_back (openAndPaint (*processors[0], window, scale));
                window.reset();
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            }
            other.reset();
            cpuTimes = nullptr;

            const auto size = juce::String (" at scale ") + juce::String (scale, 0);
            sva::bench::printSummary (("  no other editor open" + size).toRawUTF8(), sva::bench::summarise (alone), "ms");
            sva::bench::printSummary (("  another editor open" + size).toRawUTF8(), sva::bench::summarise (besideAnother), "ms");
            sva::bench::printSummary ("    the same, CPU time of the message thread: alone", sva::bench::summarise (aloneCpu), "ms");
            sva::bench::printSummary ("    another editor open", sva::bench::summarise (besideAnotherCpu), "ms");
        }

        // Where the time of an editor opened alone goes.
        for (const double scale : { 1.0, 2.0 })
        {
            Editor window;
            auto start = Clock::now();
            window.reset (processors[0]->createEditor());
            const double built = millisecondsSince (start);
            start = Clock::now();
            window->setSize ((int) (1140 * scale), (int) (246 * scale));
            const double sized = millisecondsSince (start);
            start = Clock::now();
            paintOnce (*window);
            const double painted = millisecondsSince (start);
            start = Clock::now();
            paintOnce (*window);
            const double paintedAgain = millisecondsSince (start);
            window.reset();
            std::printf ("  alone at scale %.0f: construction %.1f ms, sizing %.1f ms, first paint %.1f ms, second paint %.1f ms\n",
                         scale, built, sized, painted, paintedAgain);
        }
        std::printf ("\n");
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
    WrappedSVAEditor::registerAsProcessorsEditor();
    {
        // The processors exist before and after every editor, as in a host.
        juce::OwnedArray<MVW::PluginProcessor> processors;
        for (int i = 0; i < 8; ++i)
            processors.add (new MVW::PluginProcessor());

        benchMemory (processors, 1.0, "the first editors of the process");
        benchMemory (processors, 1.0, "again");
        benchMemory (processors, 2.0, "after those");
        benchOpening (processors);
        benchKnobRepaint (*processors[0]);
    }
    sva::bench::shutdown();
    return 0;
}
