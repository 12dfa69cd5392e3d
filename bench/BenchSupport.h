#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

namespace sva::bench
{

/** Leaves the real network and home folder behind (exits when that is impossible) and starts JUCE's
    message thread on the calling thread. Call first thing in main(). */
void isolateAndInitialise();

/** Shuts JUCE down again. */
void shutdown();

struct Summary
{
    double median = 0, p99 = 0, max = 0, mean = 0;
};

inline Summary summarise (std::vector<double> values)
{
    Summary summary;
    if (values.empty())
        return summary;

    std::sort (values.begin(), values.end());
    auto at = [&] (double q) { return values[std::min (values.size() - 1, static_cast<size_t> (q * (double) values.size()))]; };
    summary.median = at (0.5);
    summary.p99 = at (0.99);
    summary.max = values.back();
    for (auto v : values)
        summary.mean += v;
    summary.mean /= (double) values.size();
    return summary;
}

inline void printSummary (const char* label, const Summary& s, const char* unit)
{
    std::printf ("%-48s median %9.3f  p99 %9.3f  max %9.3f  mean %9.3f  %s\n", label, s.median, s.p99, s.max, s.mean, unit);
}

} // namespace sva::bench
