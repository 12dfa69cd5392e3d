/*
 * Builds the thread checks on threadNameList from the platform file; each call takes a fresh list,
 * so two calls may see different threads.
 */
#include "tests/clap/HostPlatform.h"

namespace sva::test::clap
{

int countThreads()
{
    return static_cast<int> (threadNameList().size());
}

std::string threadNames()
{
    std::string joined;
    for (const auto& name : threadNameList())
        joined += (joined.empty() ? "" : ", ") + name;
    return joined;
}

bool threadNamed (const std::string& prefix)
{
    for (const auto& name : threadNameList())
        if (name.rfind (prefix, 0) == 0)
            return true;
    return false;
}

} // namespace sva::test::clap
