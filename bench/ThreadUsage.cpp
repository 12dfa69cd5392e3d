/*
 * Reads each thread of this process from /proc/self/task: its name from comm, its CPU time from
 * schedstat (or stat when that gives no number), and its voluntary and involuntary context
 * switches from status. Each sample is a map keyed by thread id. usageBetween subtracts one sample
 * from a later one to give each thread's use over the interval. threadsByName counts a sample's
 * threads per name for a printout.
 */
#include "bench/ThreadUsage.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace sva::bench
{
namespace
{
    // Returns an empty string when the file cannot be opened or is empty, which the callers treat
    // as a missing or unreadable value.
    std::string firstLineOf (const std::string& path)
    {
        std::ifstream file (path);
        std::string line;
        std::getline (file, line);
        return line;
    }

    /** Nanoseconds on a CPU from schedstat; the clock ticks of stat (utime + stime) when that is missing. */
    double cpuMsOf (const std::string& folder)
    {
        std::istringstream schedstat (firstLineOf (folder + "/schedstat"));
        unsigned long long runNs = 0;
        // The first schedstat field is run time in nanoseconds, so 2500000 ns becomes 2.5 ms.
        if (schedstat >> runNs)
            return (double) runNs / 1.0e6;

        const auto stat = firstLineOf (folder + "/stat");
        // The thread name in stat is in parentheses and may itself hold spaces or ')', so fields
        // are counted only after the last ')'.
        const auto close = stat.rfind (')');
        if (close == std::string::npos)
            return 0;
        // Skipping ") " makes the first token field 3, the state, which is why the index below
        // starts at 3.
        std::istringstream fields (stat.substr (close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int index = 3; fields >> field; ++index)
        {
            if (index == 14)
                utime = std::stoull (field);
            else if (index == 15)
            {
                stime = std::stoull (field);
                break;
            }
        }
        // Clock ticks to milliseconds: 250 ticks at 100 ticks a second give 2500 ms.
        return (double) (utime + stime) * 1000.0 / (double) sysconf (_SC_CLK_TCK);
    }
} // namespace

std::map<int, ThreadUsage> sampleThreads()
{
    std::map<int, ThreadUsage> threads;
    auto* tasks = opendir ("/proc/self/task");
    if (tasks == nullptr)
        return threads;

    while (auto* entry = readdir (tasks))
    {
        // "." and ".." parse to 0 and are skipped, leaving only numeric thread directories.
        const int tid = std::atoi (entry->d_name);
        if (tid <= 0)
            continue;

        const auto folder = std::string ("/proc/self/task/") + entry->d_name;
        ThreadUsage usage;
        usage.name = firstLineOf (folder + "/comm");
        usage.cpuMs = cpuMsOf (folder);

        std::ifstream status (folder + "/status");
        std::string key;
        long value = 0;
        // Reads token by token; a matching key consumes the number that follows it, and every
        // other token is passed over.
        while (status >> key)
        {
            if (key == "voluntary_ctxt_switches:" && status >> value)
                usage.voluntarySwitches = value;
            else if (key == "nonvoluntary_ctxt_switches:" && status >> value)
                usage.involuntarySwitches = value;
        }
        threads[tid] = usage;
    }
    closedir (tasks);
    return threads;
}

std::map<int, ThreadUsage> usageBetween (const std::map<int, ThreadUsage>& before, const std::map<int, ThreadUsage>& after)
{
    std::map<int, ThreadUsage> used;
    for (const auto& [tid, now] : after)
    {
        auto delta = now;
        // A thread missing from the earlier sample keeps its full counts, and one present only in
        // the earlier sample is left out of the result.
        if (const auto earlier = before.find (tid); earlier != before.end())
        {
            delta.cpuMs -= earlier->second.cpuMs;
            delta.voluntarySwitches -= earlier->second.voluntarySwitches;
            delta.involuntarySwitches -= earlier->second.involuntarySwitches;
        }
        used[tid] = delta;
    }
    return used;
}

std::string threadsByName (const std::map<int, ThreadUsage>& threads)
{
    std::map<std::string, int> byName;
    // byName is sorted by name, so three threads named "worker" give the single line "    worker
    // x3".
    for (const auto& entry : threads)
        ++byName[entry.second.name];

    std::string lines;
    for (const auto& entry : byName)
        lines += "    " + entry.first + " x" + std::to_string (entry.second) + "\n";
    return lines;
}

} // namespace sva::bench
