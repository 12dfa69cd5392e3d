// The framework's message loop inside our host: its timers only run when the host services the
// plug-in's descriptors, its timer or its callback requests. Every kind of host is covered.
#include "tests/clap/ClapHostFixture.h"

#include <chrono>
#include <ostream>
#include <thread>

#include <poll.h>

namespace sva::test::clap
{
namespace
{

struct LoopCase
{
    const char* name;
    HostFeatures features;
};

void PrintTo (const LoopCase& c, std::ostream* os) { *os << c.name; }

HostFeatures with (bool fds, bool timers, bool refuseFds = false)
{
    HostFeatures f;
    f.posixFdSupport = fds;
    f.timerSupport = timers;
    f.refuseFds = refuseFds;
    return f;
}

class MessageLoop : public LoadedPlugin, public ::testing::WithParamInterface<LoopCase>
{
protected:
    HostFeatures hostFeatures() const override { return GetParam().features; }

    int servicingCalls() const { return host->onFdCalls + host->onTimerCalls + host->onMainThreadCalls; }
};

TEST_P (MessageLoop, RunsOnlyWhileTheHostServicesIt)
{
    const auto& f = GetParam().features;

    // Nothing has run the framework's queue yet, so its timer thread has not been started.
    EXPECT_FALSE (threadNamed ("JUCE Timer"));

    if (f.posixFdSupport && ! f.refuseFds)
    {
        ASSERT_FALSE (host->fds.empty()) << "the framework's descriptors were not handed to the host";
        EXPECT_TRUE (host->timers.empty()) << "descriptors alone suffice: no polling timer needed";
        for (const auto& [fd, flags] : host->fds)
            EXPECT_EQ (flags, (std::uint32_t) CLAP_POSIX_FD_READ) << fd;

        // The processor's start-up posted messages: the queue's descriptor is readable until serviced.
        std::vector<pollfd> polled;
        for (const auto& entry : host->fds)
            polled.push_back ({ entry.first, POLLIN, 0 });
        EXPECT_GT (poll (polled.data(), (nfds_t) polled.size(), 0), 0);
    }
    else if (f.timerSupport)
    {
        // Polling stands in for descriptors the host does not watch.
        EXPECT_TRUE (host->fds.empty());
        EXPECT_EQ (host->timers.size(), 1u);
    }
    else
    {
        // Without fd or timer support the plug-in keeps asking for main-thread callbacks, from a thread of
        // its own; unanswered, they run nothing.
        for (int waited = 0; waited < 2000 && host->callbackRequests.load() < 3; waited += 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        EXPECT_GE (host->callbackRequests.load(), 3);
        EXPECT_FALSE (threadNamed ("JUCE Timer"));
    }

    ASSERT_TRUE (host->pumpUntil ([] { return threadNamed ("JUCE Timer"); }, 3000))
        << "the framework's queue was never run by the host's loop";

    // The loop keeps being serviced (the processor's timers post messages), without spinning.
    const auto before = servicingCalls();
    host->pump (1200);
    const auto calls = servicingCalls() - before;
    EXPECT_GE (calls, 2);
    EXPECT_LT (calls, 20000) << "the host's loop is spinning on a descriptor nobody drains";
}

TEST_P (MessageLoop, DestroyReturnsEveryDescriptorAndTimer)
{
    host->pump (100);
    host->destroyPlugin();
    EXPECT_TRUE (host->fds.empty());
    EXPECT_TRUE (host->timers.empty());
}

INSTANTIATE_TEST_SUITE_P (Hosts, MessageLoop,
                          ::testing::Values (LoopCase { "FdsAndTimers", with (true, true) },
                                             LoopCase { "FdsOnly", with (true, false) },
                                             LoopCase { "TimersOnly", with (false, true) },
                                             LoopCase { "FdsRefused", with (true, true, true) },
                                             LoopCase { "Neither", with (false, false) }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (MessageLoopOwner, TheNextInstanceTakesOverWhenTheOwnerGoes)
{
    ClapLibrary library (SVA_CLAP_BINARY);
    ASSERT_TRUE (library.isLoaded()) << library.error;

    auto first = std::make_unique<ClapTestHost> (*library.factory);
    ClapTestHost second (*library.factory);
    ASSERT_TRUE (first->createPlugin (expectedPluginId));
    ASSERT_TRUE (second.createPlugin (expectedPluginId));

    // One loop for the whole DSO: the first instance's host watches the descriptors.
    EXPECT_FALSE (first->fds.empty());
    EXPECT_TRUE (second.fds.empty());
    ASSERT_TRUE (first->pumpUntil ([] { return threadNamed ("JUCE Timer"); }, 3000));

    const auto handedOver = first->fds;
    first->destroyPlugin();
    EXPECT_TRUE (first->fds.empty());
    EXPECT_EQ (second.fds, handedOver);
    EXPECT_EQ (first->wrongThreadCalls.load(), 0);
    first.reset();

    const auto before = second.onFdCalls;
    second.pump (1200);
    EXPECT_GT (second.onFdCalls, before) << "the remaining instance's host no longer drives the loop";

    second.destroyPlugin();
    EXPECT_TRUE (second.fds.empty());
    EXPECT_EQ (second.wrongThreadCalls.load(), 0);
}

} // namespace
} // namespace sva::test::clap
