// The process's links to its units: one per unit, one check at a time whatever the number of instances that
// ask, the result handed to each of them, and the pause between checks starting at a second and growing to
// five while nothing changes.
#include "plugin/processor/UnitLinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using MVW::UnitLinks;

namespace
{
    /** Instances of one process following the unit at one address; counts what each is handed. */
    struct Followers
    {
        explicit Followers (int count, const juce::String& address = "10.77.9.2", const juce::String& serial = "SVLINKS001")
        {
            for (int i = 0; i < count; ++i)
            {
                auto received = std::make_shared<std::atomic<int>>(0);
                auto lastPort = std::make_shared<std::atomic<int>>(0);
                counts.push_back (received);
                ports.push_back (lastPort);
                members.push_back (UnitLinks::join (address, serial, [received, lastPort] (const UnitLinks::Check& check)
                {
                    lastPort->store (check.port);
                    ++*received;
                }));
            }
        }

        std::vector<std::shared_ptr<std::atomic<int>>> counts, ports;
        std::vector<std::unique_ptr<UnitLinks::Membership>> members;
    };

    void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }
} // namespace

TEST (UnitLinks, InstancesOfOneUnitShareOneLinkAndOtherUnitsHaveTheirOwn)
{
    ASSERT_EQ (UnitLinks::getNumLinks(), 0);
    {
        Followers sameUnit (4);
        EXPECT_EQ (UnitLinks::getNumLinks(), 1);

        // Another address, or another unit at the same address, is another link.
        Followers otherAddress (1, "10.77.9.3");
        Followers otherSerial (1, "10.77.9.2", "SVLINKS002");
        EXPECT_EQ (UnitLinks::getNumLinks(), 3);

        sameUnit.members.resize (1);
        EXPECT_EQ (UnitLinks::getNumLinks(), 3) << "one member is left on the shared link";
    }
    EXPECT_EQ (UnitLinks::getNumLinks(), 0) << "a link outlived its last member";
}

TEST (UnitLinks, OneCheckRunsAtATimeAndEveryMemberGetsItsResult)
{
    Followers followers (8);

    auto check = followers.members[3]->claimCheck();
    ASSERT_NE (check, nullptr) << "the first check of a link goes at once";
    for (auto& member : followers.members)
        EXPECT_EQ (member->claimCheck(), nullptr) << "a second check started while one runs";

    check->complete (true, 5005);
    for (size_t i = 0; i < followers.counts.size(); ++i)
    {
        EXPECT_EQ (followers.counts[i]->load(), 1) << "member " << i;
        EXPECT_EQ (followers.ports[i]->load(), 5005) << "member " << i;
    }

    // Completing twice hands nothing more out.
    check->complete (false, 0);
    EXPECT_EQ (followers.counts[0]->load(), 1);
}

TEST (UnitLinks, AMemberThatLeftIsToldNothingAndAnAbandonedCheckLetsTheNextOneGoAtOnce)
{
    Followers followers (3);

    auto check = followers.members[0]->claimCheck();
    ASSERT_NE (check, nullptr);
    check.reset(); // its worker was asked to stop before it ended
    check = followers.members[1]->claimCheck();
    ASSERT_NE (check, nullptr) << "an abandoned check held the link";

    auto leaving = followers.counts[2];
    followers.members.pop_back();
    check->complete (true, 5005);
    EXPECT_EQ (leaving->load(), 0);
    EXPECT_EQ (followers.counts[0]->load(), 1);
    EXPECT_EQ (followers.counts[1]->load(), 1);
}

TEST (UnitLinks, ThePauseStartsAtASecondAndDoublesWhileNothingChanges)
{
    Followers followers (2);
    auto& first = *followers.members[0];
    auto& second = *followers.members[1];

    // Pauses after the first check: 1 s, then 2 s. Each step is asked just before its pause is over and
    // just after (the slack covers a loaded machine's sleeps overshooting).
    struct Step { int pauseMs; };
    const Step steps[] = { { 1000 }, { 2000 } };

    auto check = first.claimCheck();
    ASSERT_NE (check, nullptr);
    check->complete (true, 5005);
    auto last = juce::Time::getMillisecondCounter();

    for (const auto& step : steps)
    {
        sleepMs (step.pauseMs / 2);
        if (juce::Time::getMillisecondCounter() - last < static_cast<juce::uint32> (step.pauseMs) - 100)
        {
            EXPECT_EQ (second.claimCheck(), nullptr) << "a check went before its pause of " << step.pauseMs << " ms";
        }

        sleepMs (step.pauseMs / 2 + 150);
        check = second.claimCheck();
        ASSERT_NE (check, nullptr) << "no check after a pause of " << step.pauseMs << " ms";
        last = juce::Time::getMillisecondCounter();
        check->complete (true, 5005);
    }

    // The busy program's minimum: five seconds, whatever the link's own pause.
    sleepMs (4100);
    EXPECT_EQ (first.claimCheck (UnitLinks::longestIntervalMs), nullptr);
    check = first.claimCheck();
    ASSERT_NE (check, nullptr) << "the pause grew beyond 4 s";
    check->complete (true, 5005);
}

TEST (UnitLinks, AReportStartsTheCadenceOverAndADiscoveryReplyDoesSoOnlyAfterNoAnswer)
{
    Followers followers (2);
    auto& member = *followers.members[0];

    auto check = member.claimCheck();
    ASSERT_NE (check, nullptr);
    check->complete (true, 5005);
    ASSERT_EQ (member.claimCheck(), nullptr);

    // The unit answered its last check: its discovery reply is nothing new.
    member.unitAnsweredDiscovery();
    EXPECT_EQ (member.claimCheck(), nullptr);

    // A report from it is news: the next check may go at once.
    followers.members[1]->unitHeardFrom();
    check = member.claimCheck();
    ASSERT_NE (check, nullptr);
    check->complete (false, 0);
    ASSERT_EQ (member.claimCheck(), nullptr);

    // It did not answer; now it answers the discovery: at once.
    member.unitAnsweredDiscovery();
    check = member.claimCheck();
    EXPECT_NE (check, nullptr);
}

TEST (UnitLinks, ManyThreadsAskingAtOnceStartOneCheck)
{
    Followers followers (16);
    std::atomic<int> claimed { 0 };
    std::vector<std::shared_ptr<UnitLinks::PendingCheck>> checks (followers.members.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < followers.members.size(); ++i)
        threads.emplace_back ([&, i]
        {
            for (int attempt = 0; attempt < 100; ++attempt)
                if (auto check = followers.members[i]->claimCheck())
                {
                    ++claimed;
                    checks[i] = check;
                }
        });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (claimed.load(), 1);
}

TEST (UnitLinks, AUnitSeenBySearchTellsOnlyTheInstancesWaitingForItAndOnlyWhileTheyWait)
{
    std::atomic<int> waitingForIt { 0 }, waitingForAnother { 0 };
    auto watch = UnitLinks::watchFor ("SVLINKS001", [&] { ++waitingForIt; });
    const auto other = UnitLinks::watchFor ("SVLINKS002", [&] { ++waitingForAnother; });

    struct Case { const char* serial; int forIt, forAnother; };
    const Case cases[] = { { "SVLINKS001", 1, 0 }, { "", 1, 0 }, { "SVLINKS00", 1, 0 }, { "SVLINKS002", 1, 1 } };
    for (const auto& c : cases)
    {
        UnitLinks::unitSeen (c.serial);
        EXPECT_EQ (waitingForIt.load(), c.forIt) << "after \"" << c.serial << "\"";
        EXPECT_EQ (waitingForAnother.load(), c.forAnother) << "after \"" << c.serial << "\"";
    }

    watch.reset();
    UnitLinks::unitSeen ("SVLINKS001");
    EXPECT_EQ (waitingForIt.load(), 1) << "a watch that ended was told";
}
