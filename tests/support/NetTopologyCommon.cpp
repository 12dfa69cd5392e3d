// The parts of ChildProcess and NetTopology that Linux and Windows share.
#include "tests/support/NetTopology.h"

namespace sva::test
{

// Lines already received are checked first, so a line consumed by an earlier readLine or wait is
// still found; only then does it read new lines until the deadline.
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
        // The remaining time is truncated to whole milliseconds and floored at 1, so 0.6 ms left
        // becomes 1 rather than 0; a failed read simply loops until the deadline passes.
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

//==============================================================================
ChildProcess* NetTopology::startUnit (const Peer& peer, const std::string& unitPath,
                                      const std::vector<std::string>& options, int readyTimeoutMs)
{
    std::vector<std::string> argv { unitPath };
    argv.insert (argv.end(), options.begin(), options.end());

    auto* unit = startProcess (peer, argv);
    if (unit == nullptr)
        return nullptr;

    // The unit announces readiness in a line holding the quoted word "ready". On timeout the
    // started process stays with the topology, which stops it when destroyed.
    if (! unit->waitForLineContaining ("\"ready\"", readyTimeoutMs))
    {
        error = "the unit in " + peer.netns + " did not report ready";
        return nullptr;
    }
    return unit;
}

} // namespace sva::test
