/*
 * Moves the benchmark into a private network namespace and temporary user folders, exiting when it
 * cannot, then starts the message thread; isolateAndInitialise must run first and shutdown last.
 */
#include "bench/BenchSupport.h"
#include "tests/support/MessageThread.h"
#include "tests/support/NetIsolation.h"

#include <cstdlib>
#include <string>

namespace sva::bench
{

void isolateAndInitialise()
{
    std::string error;
    if (! sva::test::enterPrivateNetworkNamespace (error))
    {
        std::fprintf (stderr, "REFUSING TO RUN: cannot isolate this benchmark from the network: %s\n", error.c_str());
        std::exit (1);
    }

    sva::test::redirectUserFoldersToTemporary();
    sva::test::MessageThread::initialise();
}

void shutdown()
{
    sva::test::MessageThread::shutdown();
}

} // namespace sva::bench
