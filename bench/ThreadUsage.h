#pragma once

#include <map>
#include <string>

namespace sva::bench
{

/** CPU time and wake-ups of each thread of this process, read from /proc/self/task (Linux). */
struct ThreadUsage
{
    std::string name;
    double cpuMs = 0;          // time on a CPU
    long voluntarySwitches = 0; // the thread went to sleep and was woken again: its wake-ups
    long involuntarySwitches = 0;
};

/** Every thread of this process now, by thread id. */
std::map<int, ThreadUsage> sampleThreads();

/** The threads of the sample by name, a line each ("    name xN"), for a figure of who is there. */
std::string threadsByName (const std::map<int, ThreadUsage>& threads);

/** What each thread used between the two samples (a thread that started in between counts from zero). */
std::map<int, ThreadUsage> usageBetween (const std::map<int, ThreadUsage>& before, const std::map<int, ThreadUsage>& after);

} // namespace sva::bench
