#include "modules/threading/StopAsk.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using MVW::StopAsk::callerAskedToStop;
using MVW::StopAsk::checkForCaller;
using MVW::StopAsk::givenOrCaller;

namespace
{
    void sleepBriefly() { std::this_thread::sleep_for (std::chrono::milliseconds (5)); }

    /** What a worker saw of its stop request: the three forms of the question before and after it was asked,
        and the check made before, asked from the test's own thread once the worker was asked. */
    struct Observation
    {
        std::array<bool, 3> before { true, true, true };
        std::array<bool, 3> after { false, false, false };
        bool askedFromOutside = false;
        bool givenCheckKept = false;
    };

    struct Worker
    {
        std::atomic<bool> started { false }, askedFromOutsideDone { false }, finished { false };
        MVW::StopAsk::Check checkMadeBefore;
        Observation seen;

        // Runs on the worker; every wait is bounded, so a fault fails the test instead of hanging it.
        void run()
        {
            const auto check = checkForCaller();
            const auto eitherCheck = givenOrCaller ({});
            seen.before = { callerAskedToStop(), check(), eitherCheck() };
            checkMadeBefore = check;
            started = true;

            for (int i = 0; i < 400 && ! callerAskedToStop(); ++i)
                sleepBriefly();

            seen.after = { callerAskedToStop(), check(), eitherCheck() };
            seen.givenCheckKept = ! givenOrCaller ([] { return false; })();

            // The check stays valid while the job or thread it was made for runs.
            for (int i = 0; i < 400 && ! askedFromOutsideDone; ++i)
                sleepBriefly();
            finished = true;
        }

        bool waitFor (const std::atomic<bool>& flag)
        {
            for (int i = 0; i < 400 && ! flag; ++i)
                sleepBriefly();
            return flag;
        }

        void askedFromOutside()
        {
            for (int i = 0; i < 400 && ! checkMadeBefore(); ++i)
                sleepBriefly();
            seen.askedFromOutside = checkMadeBefore();
            askedFromOutsideDone = true;
        }
    };

    struct Job : juce::ThreadPoolJob
    {
        explicit Job (Worker& w) : juce::ThreadPoolJob ("stop ask"), worker (w) {}
        JobStatus runJob() override { worker.run(); return jobHasFinished; }
        Worker& worker;
    };

    struct OwnThread : juce::Thread
    {
        explicit OwnThread (Worker& w) : juce::Thread ("stop ask"), worker (w) {}
        void run() override { worker.run(); }
        Worker& worker;
    };

    /** Runs a worker as a pool job or on a thread of its own, asks it to stop once it runs, and reports. */
    using Runner = std::function<Observation()>;

    Observation runAsPoolJob()
    {
        Worker worker;
        juce::ThreadPool pool (1);
        auto* job = new Job (worker);
        pool.addJob (job, true);
        EXPECT_TRUE (worker.waitFor (worker.started));
        job->signalJobShouldExit();
        worker.askedFromOutside();
        EXPECT_TRUE (worker.waitFor (worker.finished));
        EXPECT_TRUE (pool.removeAllJobs (true, 2000));
        return worker.seen;
    }

    Observation runOnOwnThread()
    {
        Worker worker;
        OwnThread thread (worker);
        EXPECT_TRUE (thread.startThread());
        EXPECT_TRUE (worker.waitFor (worker.started));
        thread.signalThreadShouldExit();
        worker.askedFromOutside();
        EXPECT_TRUE (worker.waitFor (worker.finished));
        EXPECT_TRUE (thread.stopThread (2000));
        return worker.seen;
    }
} // namespace

TEST (StopAsk, NobodyAsksTheMessageThreadOrAThreadNotTheFrameworks)
{
    // The test's main thread runs the message loop.
    EXPECT_FALSE (callerAskedToStop());
    EXPECT_FALSE (checkForCaller()());
    EXPECT_FALSE (givenOrCaller ({})());

    std::array<bool, 3> seenOnPlainThread { true, true, true };
    std::thread plain ([&] { seenOnPlainThread = { callerAskedToStop(), checkForCaller()(), givenOrCaller ({})() }; });
    plain.join();
    EXPECT_EQ (seenOnPlainThread, (std::array<bool, 3> { false, false, false }));
}

TEST (StopAsk, AJobOrThreadAskedToStopSeesItInEveryForm)
{
    const struct { const char* kind; Runner run; } cases[] = {
        { "pool job", runAsPoolJob },
        { "own thread", runOnOwnThread },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        const auto seen = c.run();
        EXPECT_EQ (seen.before, (std::array<bool, 3> { false, false, false }));
        EXPECT_EQ (seen.after, (std::array<bool, 3> { true, true, true }));
        EXPECT_TRUE (seen.askedFromOutside) << "the check made on the worker answers on other threads too";
        EXPECT_TRUE (seen.givenCheckKept) << "a caller's own check replaces the job's or thread's";
    }
}
