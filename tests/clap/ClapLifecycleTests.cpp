// Hosts load, use and unload plug-ins back to back: nothing may stay behind.
#include "tests/clap/ClapHostFixture.h"

#include <chrono>
#include <thread>
#include <vector>

namespace sva::test::clap
{
namespace
{

/** What a host does with a plug-in between loading and unloading it: an instance that is activated,
    processes one block with a parameter change, and lets its message loop run. */
void useOnce (ClapLibrary& library, int round)
{
    ClapTestHost host (*library.factory);
    ASSERT_TRUE (host.createPlugin (expectedPluginId));
    ASSERT_TRUE (host.activate (48000.0, 128));

    std::vector<float> left (128, 0.25f), right (128, -0.25f);
    float* channels[2] = { left.data(), right.data() };
    InputEvents in;
    in.addParamValue (3, 10.0 * round);
    OutputEvents out;
    EXPECT_EQ (host.process (channels, channels, 128, in, out), CLAP_PROCESS_CONTINUE);
    host.pump (30);

    host.destroyPlugin();
    EXPECT_TRUE (host.fds.empty());
    EXPECT_TRUE (host.timers.empty());
    EXPECT_EQ (host.wrongThreadCalls.load(), 0);
}

/** Threads of the process before any plug-in work. A sanitizer's runtime starts a helper thread of its own
    with the process's first extra thread: one short-lived thread first lets it do so. */
int baselineThreads()
{
    std::thread ([] {}).join();
    return countThreads();
}

bool settlesTo (int expectedThreads, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10)
    {
        if (countThreads() == expectedThreads)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return countThreads() == expectedThreads;
}

TEST (ClapLifecycle, LoadUseAndUnloadTenTimesLeavesNoThreadsBehind)
{
    auto baseline = baselineThreads();

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        {
            ClapLibrary library (SVA_CLAP_BINARY);
            ASSERT_TRUE (library.isLoaded()) << library.error;
            ASSERT_TRUE (libraryIsLoaded (SVA_CLAP_BINARY)) << "the check after unloading would prove nothing";
            useOnce (library, round);
        }

        // The library really went away, so the next round starts from scratch.
        EXPECT_FALSE (libraryIsLoaded (SVA_CLAP_BINARY));

#if defined(_WIN32)
        // Under Wine the first round leaves one thread in the process for good, reported as started by the
        // test program rather than the plug-in, and it stays one however many rounds follow. Every later
        // round must come back to where the first left off, so a thread the plug-in leaves still shows.
        if (round == 0)
            baseline = countThreads();
#endif
        EXPECT_TRUE (settlesTo (baseline, 2000)) << baseline << " threads before, now: " << threadNames();
    }
}

TEST (ClapLifecycle, InstancesComeAndGoInAnyOrder)
{
    ClapLibrary library (SVA_CLAP_BINARY);
    ASSERT_TRUE (library.isLoaded()) << library.error;
    const auto baseline = baselineThreads();
    const auto before = threadNames();

    {
        ClapTestHost a (*library.factory), b (*library.factory), c (*library.factory);
        ASSERT_TRUE (a.createPlugin (expectedPluginId));
        ASSERT_TRUE (b.createPlugin (expectedPluginId));
        b.destroyPlugin();
        ASSERT_TRUE (c.createPlugin (expectedPluginId));
        a.destroyPlugin();
        ASSERT_TRUE (b.createPlugin (expectedPluginId));
        // On Linux the oldest instance's host takes over the loop's descriptors when the owner leaves; on
        // Windows no host is asked for any.
        EXPECT_EQ (! c.fds.empty(), pluginLoopNeedsHostSupport)
            << "after the owner left, the oldest instance's host drives the loop";
        c.pump (50);
        c.destroyPlugin();
        b.pump (50);
        b.destroyPlugin();

        for (auto* host : { &a, &b, &c })
        {
            EXPECT_TRUE (host->fds.empty());
            EXPECT_EQ (host->wrongThreadCalls.load(), 0);
        }
    }

    EXPECT_TRUE (settlesTo (baseline, 2000)) << "before: " << before << "; now: " << threadNames();
}

} // namespace
} // namespace sva::test::clap
