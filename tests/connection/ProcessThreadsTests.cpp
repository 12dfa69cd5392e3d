// The threads that the instances of one process cost: idle instances bound to a reporting unit keep few of
// their own, and whatever they share is named and bounded; one instance going ends only its own jobs, and
// instances built and destroyed on hosts' threads leave no thread behind.
#include "tests/connection/ConnectionFixture.h"
#include "modules/mvw_broadcast/SharedWorkers.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "plugin/network/KnobSendPool.h"
#include "tests/support/RuntimeThreads.h"

#if JUCE_LINUX
 #include "tests/connection/StallingServer.h"
 #include <sys/socket.h>

 #include <future>
 #include <map>
 #include <set>
 #include <thread>

using namespace sva::test;

namespace
{
    /** The names of this process's threads as the system shows them, with how many carry each. */
    std::map<juce::String, int> threadNames()
    {
        std::map<juce::String, int> names;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            ++names[task.getChildFile ("comm").loadFileAsString().trim()];
        return names;
    }

    int countOf (const std::map<juce::String, int>& names, const juce::String& name)
    {
        const auto found = names.find (name);
        return found != names.end() ? found->second : 0;
    }

    int total (const std::map<juce::String, int>& names)
    {
        int sum = 0;
        for (const auto& entry : names)
            sum += entry.second;
        return sum;
    }

    /** The threads the process's instances share, by the name they show, and how many of each there may be
        however many instances run. The system keeps 15 characters of a name. */
    const std::map<juce::String, int>& sharedThreads()
    {
        static const std::map<juce::String, int> shared {
            { "JUCE Timer", 1 },
            { "Knob sender", KnobSendPool::maxWorkers },
            { "UDP Report Port", 1 },             // one per report port, and the unit has one
            { "Discovery excha", 1 },             // the discovery exchange, while a search runs
            { "Pool", MVW::SharedWorkers::numThreads }, // the discovery's page readers
            { juce::String (MVW::ProcessorWorkers::threadName).substring (0, 15), MVW::ProcessorWorkers::maxThreads },
        };
        return shared;
    }
} // namespace

class IdleInstanceThreads : public ConnectionFixture, public ::testing::WithParamInterface<int> {};

TEST_P (IdleInstanceThreads, EachAddsAtMostThreeOfItsOwnAndSharedOnesAreNamed)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    const int numInstances = GetParam();
    auto* unit = startUnit (2, "SVTHREADS1", { "--report-interval-ms", "100" });
    ASSERT_NE (unit, nullptr);

    MessageThread::pumpFor (200);
    startRuntimeThreads();
    const auto before = threadNames();
    const auto programName = juce::File ("/proc/self/comm").loadFileAsString().trim();

    std::vector<std::unique_ptr<MVW::PluginProcessor>> processors;
    for (int i = 0; i < numInstances; ++i)
        processors.push_back (std::make_unique<MVW::PluginProcessor>());

    for (auto& processor : processors)
        ASSERT_TRUE (waitUntilBoundTo (*processor, "10.77.1.2"));
    ASSERT_TRUE (MessageThread::pumpUntil ([&]
    {
        for (auto& processor : processors)
            if (! static_cast<bool> (processor->apvts.state.getProperty (UDP_CONNECTED)))
                return false;
        return true;
    }, 15000));

    // Idle: bound, the unit reporting. The shared workers have nothing to do and end after a while.
    EXPECT_TRUE (MessageThread::pumpUntil ([] { return MVW::ProcessorWorkers::getNumThreads() == 0; },
                                           MVW::ProcessorWorkers::idleEndMs + 15000))
        << MVW::ProcessorWorkers::getNumThreads() << " workers still running";
    MessageThread::pumpFor (300);

    const auto idle = threadNames();
    int own = 0;
    juce::String ownNames;
    for (const auto& [name, count] : idle)
    {
        const auto added = count - countOf (before, name);
        if (const auto shared = sharedThreads().find (name); shared != sharedThreads().end())
        {
            EXPECT_LE (count, shared->second) << name;
            continue;
        }
        if (added > 0)
        {
            own += added;
            ownNames << name << " x" << added << "; ";
        }
        // Every thread the instances make carries a name of its own rather than the program's.
        if (name == programName)
        {
            EXPECT_LE (added, 0) << added << " unnamed threads";
        }
    }
    EXPECT_LE (own, 3 * numInstances) << ownNames;

    // Every instance still follows its unit.
    for (auto& processor : processors)
        EXPECT_TRUE (static_cast<bool> (processor->apvts.state.getProperty (CONNECTION)));

    // Gone with the instances: no worker is left, and the process is back to its threads from before.
    processors.clear();
    EXPECT_EQ (MVW::ProcessorWorkers::getNumThreads(), 0);
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return total (threadNames()) <= total (before) + 1; }, 3000))
        << total (threadNames()) << " threads, " << total (before) << " before";
}

INSTANTIATE_TEST_SUITE_P (Instances, IdleInstanceThreads, ::testing::Values (1, 8),
                          [] (const ::testing::TestParamInfo<int>& info) {
                              return info.param == 1 ? std::string ("OneInstance") : std::to_string (info.param) + "Instances";
                          });

TEST_F (ConnectionFixture, DestroyingOneInstanceLeavesTheOthersWaitingJobsRunning)
{
    // Both instances wait in a port query of their network tasks on a server that never answers; the one
    // destroyed returns at once, the other's query goes on, and stops only when its own instance goes.
    const auto* peer = topology->addPeer (1, 5);
    ASSERT_NE (peer, nullptr) << topology->lastError();

    auto first = std::make_unique<MVW::PluginProcessor>();
    auto second = std::make_unique<MVW::PluginProcessor>();
    StallingServer server (topology->openSocketInside (*peer, SOCK_STREAM, first->tcpIp->getHttpPort()), 500);

    for (auto* processor : { first.get(), second.get() })
        processor->networkTasks.addJob ([processor] { processor->deviceFinder->queryDevicePort ("10.77.1.5"); });
    ASSERT_TRUE (server.waitForConnections (2, 10000)) << server.accepted() << " connections";

    const auto started = juce::Time::getMillisecondCounterHiRes();
    first.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1500.0);

    MessageThread::pumpFor (300);
    EXPECT_EQ (second->networkTasks.getNumJobs(), 1);

    const auto secondStarted = juce::Time::getMillisecondCounterHiRes();
    second.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - secondStarted, 1500.0);
    EXPECT_EQ (MVW::ProcessorWorkers::getNumThreads(), 0);
}

TEST_F (ConnectionFixture, InstancesBuiltAndDestroyedOnHostThreadsLeaveNoThreadBehind)
{
    // Hosts build and destroy instances on threads of their own, several at once and back to back, while
    // other instances live on and search.
    MessageThread::pumpFor (200);
    startRuntimeThreads();
    const int before = total (threadNames());

    auto living = std::make_unique<MVW::PluginProcessor>();
    std::vector<std::future<int>> hosts;
    for (int host = 0; host < 4; ++host)
        hosts.push_back (std::async (std::launch::async, []
        {
            int built = 0;
            for (int round = 0; round < 5; ++round)
            {
                auto processor = std::make_unique<MVW::PluginProcessor>();
                std::this_thread::sleep_for (std::chrono::milliseconds (round * 20));
                built += processor->knobLayouts.size() == 6 ? 1 : 0;
            }
            return built;
        }));

    ASSERT_TRUE (MessageThread::pumpUntil ([&]
    {
        for (auto& host : hosts)
            if (host.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
                return false;
        return true;
    }, 60000));
    for (auto& host : hosts)
        EXPECT_EQ (host.get(), 5);

    living.reset();
    EXPECT_EQ (MVW::ProcessorWorkers::getNumThreads(), 0);
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return total (threadNames()) <= before + 1; }, 3000))
        << total (threadNames()) << " threads, " << before << " before";
}
#endif
