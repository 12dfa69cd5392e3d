// What one idle instance costs over 30 s: with no unit on the network, and bound to a simulated unit that
// reports every 100 ms. CPU time and wake-ups (voluntary context switches) of each thread of the process.
//
// Each case runs in a process of its own whose message thread sits in the framework's blocking loop
// (juce::MessageManager::runDispatchLoop), as in a host's GUI thread, so its wake-ups are the calls posted
// to it. The framework's polling loop of a headless host (runDispatchLoopUntil, which sleeps 1 ms between
// empty polls, as the tests' harness runs it) is measured apart, with no instance at all. Figures only.
// Usage: bench_idle_cost [seconds]
#include "bench/BenchSupport.h"
#include "bench/ThreadUsage.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"
#include "tests/support/NetTopology.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

using sva::test::MessageThread;

namespace
{
    struct Figures
    {
        double messageCpuPercent = 0, messageWakeupsPerSecond = 0;
        double otherCpuPercent = 0, otherWakeupsPerSecond = 0;
    };

    /** Runs the message loop for the given time, blocking or polling, and prints what every thread used. */
    Figures measure (const char* label, int seconds, bool polling)
    {
        // Per-thread totals are sampled before and after the loop, and `usageBetween` takes their
        // difference per thread, so only what the loop itself cost is counted.
        const auto before = sva::bench::sampleThreads();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (polling)
            MessageThread::pumpFor (seconds * 1000);
        else
        {
            // The timer must be registered before `runDispatchLoop`, because that call blocks
            // until `stopDispatchLoop` runs on the message thread `seconds` later.
            juce::Timer::callAfterDelay (seconds * 1000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
            juce::MessageManager::getInstance()->runDispatchLoop();
        }
        // Elapsed time is wall-clock time, so a percentage is of one core: 150 ms of CPU over
        // 30000 ms is 0.5 %.
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
        const auto used = sva::bench::usageBetween (before, sva::bench::sampleThreads());

        Figures figures;
        std::printf ("%s, %.1f s:\n", label, elapsedMs / 1000.0);
        for (const auto& [tid, usage] : used)
        {
            const auto cpuPercent = 100.0 * usage.cpuMs / elapsedMs;
            // Voluntary switches per second stand for wake-ups: 300 switches over 30000 ms give 10
            // /s.
            const auto wakeups = 1000.0 * (double) usage.voluntarySwitches / elapsedMs;
            // The thread whose id equals the process id is the main thread on Linux, and each case
            // runs its loop from `main`, so that thread is taken as the message thread.
            const bool isMessageThread = tid == (int) getpid();
            if (isMessageThread)
            {
                figures.messageCpuPercent = cpuPercent;
                figures.messageWakeupsPerSecond = wakeups;
            }
            else
            {
                // Every other thread is summed into one figure, so a pool of threads shows as a
                // single cost.
                figures.otherCpuPercent += cpuPercent;
                figures.otherWakeupsPerSecond += wakeups;
            }
            std::printf ("  %-8s %-16s cpu %7.3f %% of a core  wake-ups %7.1f /s\n", isMessageThread ? "message" : "thread",
                         usage.name.c_str(), cpuPercent, wakeups);
        }
        // The parent reads exactly this line with `sscanf` and four numbers in this order, so
        // changing the format or the order breaks `runInChild`.
        std::printf ("RESULT %.4f %.2f %.4f %.2f\n", figures.messageCpuPercent, figures.messageWakeupsPerSecond,
                     figures.otherCpuPercent, figures.otherWakeupsPerSecond);
        return figures;
    }

    // Returns the child's exit status: 1 for an unknown case or a unit that could not be set up,
    // otherwise 0.
    int runCase (const std::string& name, int seconds)
    {
        if (name == "polling-loop")
        {
            measure ("the framework's polling loop of a headless host, no instance", seconds, true);
            return 0;
        }
        if (name == "blocking-loop")
        {
            measure ("the framework's blocking loop, no instance", seconds, false);
            return 0;
        }
        if (name == "no-unit")
        {
            MVW::PluginProcessor processor;
            MessageThread::pumpFor (2000); // past the start-up search
            measure ("one instance, no unit on the network", seconds, false);
            return 0;
        }
        if (name == "bound")
        {
            sva::test::NetTopology topology;
            // Subnet, peer and unit are created in a chain; a failure at any step leaves `unit`
            // null and the case exits with `lastError`.
            const auto* peer = topology.addSubnet (1) ? topology.addPeer (1, 2) : nullptr;
            auto* unit = peer != nullptr ? topology.startUnit (*peer, SVA_UNIT_EXECUTABLE,
                                                               { "--bind", "10.77.1.2", "--serial", "SVBENCH001",
                                                                 "--report-interval-ms", "100" })
                                         : nullptr;
            if (unit == nullptr)
            {
                std::fprintf (stderr, "cannot start the simulated unit: %s\n", topology.lastError().c_str());
                return 1;
            }

            MVW::PluginProcessor processor;
            auto& state = processor.apvts.state;
            // Waits up to 30 s until the instance has an IP and `PLUGIN_INIT` is false, which
            // means it is bound and its initialisation has finished.
            if (! MessageThread::pumpUntil ([&] { return processor.currentIp.isNotEmpty()
                                                         && ! static_cast<bool> (state.getProperty (PLUGIN_INIT)); }, 30000))
            {
                std::fprintf (stderr, "the instance did not bind to the simulated unit\n");
                return 1;
            }
            // One more second is pumped so that the work done just after binding is not measured.
            MessageThread::pumpFor (1000);
            measure ("one instance bound to a unit reporting every 100 ms", seconds, false);
            std::printf ("  threads of the process then, by name:\n%s", sva::bench::threadsByName (sva::bench::sampleThreads()).c_str());
            // A lost unit only prints a warning; the exit status stays 0, so the parent still uses
            // these figures.
            if (! static_cast<bool> (state.getProperty (UDP_CONNECTED)))
                std::fprintf (stderr, "the instance lost its unit while measured\n");
            return 0;
        }
        std::fprintf (stderr, "unknown case %s\n", name.c_str());
        return 1;
    }

    /** Runs one case in a process of its own, echoes its report and returns its figures. */
    bool runInChild (const char* self, const char* name, int seconds, Figures& figures)
    {
        // The executable path is wrapped in single quotes so that spaces in it survive the shell
        // that `popen` runs.
        const auto command = std::string ("'") + self + "' --case " + name + " " + std::to_string (seconds);
        auto* child = popen (command.c_str(), "r");
        if (child == nullptr)
            return false;

        bool found = false;
        char line[512];
        // Lines that parse as four `RESULT` numbers are kept rather than printed, and the last one
        // seen wins; every other line is echoed to the parent's stdout.
        while (std::fgets (line, sizeof (line), child) != nullptr)
        {
            if (std::sscanf (line, "RESULT %lf %lf %lf %lf", &figures.messageCpuPercent, &figures.messageWakeupsPerSecond,
                             &figures.otherCpuPercent, &figures.otherWakeupsPerSecond) == 4)
                found = true;
            else
                std::fputs (line, stdout);
        }
        // `pclose` waits for the child to exit, and a case counts only if it exited with 0 and
        // printed a `RESULT` line.
        return pclose (child) == 0 && found;
    }
} // namespace

int main (int argc, char** argv)
{
    // This is child mode, reached as `--case name seconds`; `atoi` of text that is not a number
    // gives 0, which `max` raises to 1 second.
    if (argc > 3 && std::strcmp (argv[1], "--case") == 0)
    {
        sva::bench::isolateAndInitialise();
        const auto result = runCase (argv[2], std::max (1, std::atoi (argv[3])));
        // Stdout is a pipe here and so fully buffered; flushing before the framework shuts down
        // puts the report out before the child exits.
        std::fflush (stdout);
        sva::bench::shutdown();
        return result;
    }

    // The cases run one after another, so a full run takes about four times `seconds` plus
    // start-up and binding.
    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 30;
    sva::bench::isolateAndInitialise();
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        Figures polling, blocking, searching, bound;
        const bool havePolling = runInChild (self.toRawUTF8(), "polling-loop", seconds, polling);
        const bool haveBlocking = runInChild (self.toRawUTF8(), "blocking-loop", seconds, blocking);
        const bool haveSearching = runInChild (self.toRawUTF8(), "no-unit", seconds, searching);
        const bool haveBound = runInChild (self.toRawUTF8(), "bound", seconds, bound);

        std::printf ("\nWhat one idle instance adds to the blocking loop alone (goal: at most 0.5 %% of a core):\n");
        const auto printCost = [&] (const char* label, const Figures& with)
        {
            // Each cost is the case minus the blocking-loop baseline. For example, other threads
            // at 0.40 against 0.05 and the message thread at 0.20 against 0.10 give own 0.35,
            // message 0.10 and a total of 0.45.
            const auto own = with.otherCpuPercent - blocking.otherCpuPercent;
            const auto message = with.messageCpuPercent - blocking.messageCpuPercent;
            std::printf ("  %-30s %.3f %% of a core (own threads %.3f, message thread %.3f);"
                         " wake-ups %.1f /s (own threads %.1f, message thread %.1f)\n",
                         label, own + message, own, message,
                         with.otherWakeupsPerSecond - blocking.otherWakeupsPerSecond
                             + with.messageWakeupsPerSecond - blocking.messageWakeupsPerSecond,
                         with.otherWakeupsPerSecond - blocking.otherWakeupsPerSecond,
                         with.messageWakeupsPerSecond - blocking.messageWakeupsPerSecond);
        };
        // A cost line needs both the baseline and its case to have succeeded; otherwise it is
        // skipped.
        if (haveBlocking && haveSearching)
            printCost ("no unit", searching);
        if (haveBlocking && haveBound)
            printCost ("bound, reports every 100 ms", bound);
        // The polling loop is printed as measured, with no baseline subtracted, since it had no
        // instance.
        if (havePolling)
            std::printf ("Apart, not the plug-in's: the polling loop of a headless host costs %.3f %% of a core and"
                         " %.1f wake-ups/s by itself\n", polling.messageCpuPercent, polling.messageWakeupsPerSecond);
        // A failed case is only noted here; the process still exits with 0.
        if (! (havePolling && haveBlocking && haveSearching && haveBound))
            std::printf ("(a case failed; see above)\n");
    }
    sva::bench::shutdown();
    return 0;
}
