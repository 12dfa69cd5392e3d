#include "plugin/processor/PluginProcessor.h"
#include "modules/mvw_tcp_ip/TcpIp.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

using sva::test::MessageThread;

namespace
{
    juce::MemoryBlock saveOnAnotherThread (MVW::PluginProcessor& processor, std::future<juce::MemoryBlock>& pending)
    {
        pending = std::async (std::launch::async, [&processor]
        {
            juce::MemoryBlock data;
            processor.getStateInformation (data);
            return data;
        });
        EXPECT_TRUE (MessageThread::pumpUntil ([&pending] {
            return pending.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
        }, 10000));
        return pending.get();
    }

    float plainValue (MVW::PluginProcessor& processor, const char* id)
    {
        auto* parameter = processor.apvts.getParameter (id);
        return parameter->convertFrom0to1 (parameter->getValue());
    }
} // namespace

TEST (HostStateOffTheMessageThread, SaveAndRestoreOnAHostThreadWhileTheMessageLoopRuns)
{
    MVW::PluginProcessor source;
    source.apvts.getParameter ("2")->setValueNotifyingHost (0.5f);
    source.apvts.getParameter ("5")->setValueNotifyingHost (1.0f);

    std::future<juce::MemoryBlock> pending;
    const auto data = saveOnAnotherThread (source, pending);
    ASSERT_GT (data.getSize(), 0u);

    MVW::PluginProcessor target;
    auto restoring = std::async (std::launch::async, [&target, &data]
    {
        target.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
    });
    ASSERT_TRUE (MessageThread::pumpUntil ([&restoring] {
        return restoring.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
    }, 10000));
    restoring.get();
    MessageThread::pumpFor (50);

    EXPECT_NEAR (plainValue (target, "2"), 127.5f, 0.01f);
    EXPECT_NEAR (plainValue (target, "5"), 255.0f, 0.01f);
}

TEST (HostStateOffTheMessageThread, ASaveGivesUpWaitingForAMessageThreadThatIsWaitingForTheHost)
{
    // A host whose user-interface thread waits for the thread that saves: the save may not wait for the
    // message thread for ever. This thread is the message thread and deliberately runs no messages here.
    MVW::PluginProcessor source;
    source.apvts.getParameter ("3")->setValueNotifyingHost (1.0f);
    MessageThread::pumpFor (20);

    auto pending = std::async (std::launch::async, [&source]
    {
        juce::MemoryBlock data;
        source.getStateInformation (data);
        return data;
    });
    const bool returned = pending.wait_for (std::chrono::seconds (15)) == std::future_status::ready;
    EXPECT_TRUE (returned) << "the save still waits for the message thread";
    if (! returned)
        MessageThread::pumpUntil ([&pending] {
            return pending.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
        }, 60000);

    const auto data = pending.get();
    MessageThread::pumpFor (20); // the abandoned lock request is answered and dropped

    MVW::PluginProcessor target;
    target.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
    MessageThread::pumpFor (20);
    EXPECT_NEAR (plainValue (target, "3"), 255.0f, 0.01f);
}

TEST (ProcessorOffTheMessageThread, BuiltAndDestroyedOnAHostThreadWhileTheMessageLoopRuns)
{
    // Some hosts build and destroy plug-ins on a thread of their own while the message thread runs the
    // changes that the plug-in's network jobs post to it (under the thread sanitizer this shows any race).
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<MVW::PluginProcessor> processor;

        // What the tree holds the moment the constructor returns, read while the builder still holds the
        // message thread, so that nothing the message loop runs afterwards can fill it in.
        struct AtBirth { bool hasConnectedIp = false, searching = false; juce::String deviceIp, connectedIp; int timedOut = -1; };
        AtBirth atBirth;

        auto building = std::async (std::launch::async, [&processor, &atBirth]
        {
            const MVW::MessageThreadAccess holding;
            processor = std::make_unique<MVW::PluginProcessor>();

            const auto& state = processor->apvts.state;
            atBirth.hasConnectedIp = state.hasProperty (SLAVE_CONNECTED_IP);
            atBirth.connectedIp = state.getProperty (SLAVE_CONNECTED_IP).toString();
            atBirth.deviceIp = state.getProperty (DEVICE_IP).toString();
            atBirth.searching = static_cast<bool> (state.getProperty (DEVICE_FINDER_SEARCHING));
            atBirth.timedOut = processor->tcpIp->getConnectedIpWaitsTimedOut();
        });
        ASSERT_TRUE (MessageThread::pumpUntil ([&building] {
            return building.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
        }, 15000));
        building.get();

        ASSERT_NE (processor, nullptr);

        // The constructor's own writes were made while it held the message thread, none of them by a wait
        // for that thread that had to give up.
        EXPECT_EQ (atBirth.timedOut, 0) << "a write waited for the message thread that the constructor held";
        EXPECT_TRUE (atBirth.hasConnectedIp) << "the connected address was not in the tree when the constructor returned";
        EXPECT_EQ (atBirth.connectedIp, "");
        EXPECT_EQ (atBirth.deviceIp, "");
        EXPECT_TRUE (atBirth.searching);

        MessageThread::pumpFor (30 * round); // let the first search's news arrive, or not
        EXPECT_EQ (processor->apvts.state.getProperty (DEVICE_NAME).toString(), "SVA");
        EXPECT_TRUE (processor->apvts.state.getChildWithName (DEVICE_IP_LIST).isValid());
        EXPECT_EQ (processor->tcpIp->getConnectedIpWaitsTimedOut(), 0);

        auto destroying = std::async (std::launch::async, [&processor] { processor.reset(); });
        ASSERT_TRUE (MessageThread::pumpUntil ([&destroying] {
            return destroying.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
        }, 15000));
        destroying.get();
        MessageThread::pumpFor (20); // changes posted before the end find nobody to apply them to
    }
}
