/*
 * Finds a line of the child's output that contains some text: lines already read are searched
 * first, then new lines are read until the deadline, and the match is copied out when asked.
 */
#include "tests/support/NetTopology.h"

namespace sva::test
{

bool ChildProcess::waitForLineContaining (const std::string& text, int timeoutMs, std::string* found)
{
    for (const auto& line : lines)
        if (line.find (text) != std::string::npos)
        {
            if (found != nullptr)
                *found = line;
            return true;
        }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    std::string line;

    while (Clock::now() < deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        // Each read waits at most the time left, and at least 1 ms.
        if (! readLine (line, static_cast<int> (std::max<long long> (left, 1))))
            continue;

        if (line.find (text) != std::string::npos)
        {
            if (found != nullptr)
                *found = line;
            return true;
        }
    }

    return false;
}

} // namespace sva::test
