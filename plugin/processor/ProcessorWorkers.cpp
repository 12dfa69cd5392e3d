#include "plugin/processor/ProcessorWorkers.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace MVW
{

struct ProcessorWorkers::Lane
{
    explicit Lane (int limit) : maxRunning (juce::jmax (1, limit)) {}

    const int maxRunning;
    // Under the set's mutex:
    int running = 0, queued = 0;
    bool stopped = false;
};

namespace
{
    using Lane = ProcessorWorkers::Lane;

    struct QueuedJob
    {
        std::shared_ptr<Lane> lane;
        std::function<void()> work;
    };

    class Worker;

    /** The process's workers and the jobs waiting for them. Everything here is under `mutex`. */
    struct WorkerSet
    {
        std::mutex mutex;
        std::condition_variable jobWaiting, laneChanged;
        std::deque<QueuedJob> queue;
        std::vector<std::unique_ptr<Worker>> workers;
        int handles = 0, idle = 0, starting = 0, live = 0;

        /** The first queued job whose handle may run one more: the order of each handle's jobs holds. */
        bool takeRunnable (QueuedJob& taken)
        {
            const auto found = std::find_if (queue.begin(), queue.end(),
                                             [] (const QueuedJob& job) { return job.lane->running < job.lane->maxRunning; });
            if (found == queue.end())
                return false;

            taken = std::move (*found);
            queue.erase (found);
            --taken.lane->queued;
            ++taken.lane->running;
            return true;
        }

        int runnableJobs() const
        {
            return static_cast<int> (std::count_if (queue.begin(), queue.end(),
                                                    [] (const QueuedJob& job) { return job.lane->running < job.lane->maxRunning; }));
        }

        void startWorkersIfNeeded();
        std::vector<std::unique_ptr<Worker>> takeEnded();
    };

    WorkerSet& workerSet()
    {
        static WorkerSet instance;
        return instance;
    }

    class Worker : public juce::Thread
    {
    public:
        explicit Worker (WorkerSet& setToServe) : juce::Thread (ProcessorWorkers::threadName), set (setToServe) {}
        ~Worker() override { stopThread (-1); }

        void run() override
        {
            std::unique_lock<std::mutex> guard (set.mutex);
            --set.starting;
            for (;;)
            {
                QueuedJob job;
                if (! threadShouldExit() && set.takeRunnable (job))
                {
                    current = job.lane.get();
                    guard.unlock();
                    job.work();
                    // What the job holds goes while its handle still counts it as running.
                    job.work = nullptr;
                    guard.lock();
                    current = nullptr;
                    --job.lane->running;
                    set.laneChanged.notify_all();
                    continue;
                }

                if (threadShouldExit())
                    break;

                ++set.idle;
                const auto woken = set.jobWaiting.wait_for (guard, std::chrono::milliseconds (ProcessorWorkers::idleEndMs));
                --set.idle;
                if (woken == std::cv_status::timeout && set.runnableJobs() == 0)
                    break;
            }

            // A worker told to stop while a job of its own still waits leaves that job to a fresh one.
            --set.live;
            ended = true;
            set.startWorkersIfNeeded();
        }

        /** Asks the running job of this handle to stop (under the set's mutex). */
        void stopJobOf (const Lane* lane)
        {
            if (current == lane && current != nullptr)
                signalThreadShouldExit();
        }

        bool hasEnded() const noexcept { return ended; }

    private:
        WorkerSet& set;
        const Lane* current = nullptr; // under the set's mutex
        bool ended = false;            // under the set's mutex
    };

    void WorkerSet::startWorkersIfNeeded()
    {
        // A new thread only when the jobs that could run now outnumber the workers waiting for one.
        for (int missing = runnableJobs() - idle - starting; missing > 0 && live < ProcessorWorkers::maxThreads; --missing)
        {
            workers.push_back (std::make_unique<Worker> (*this));
            if (! workers.back()->startThread())
            {
                workers.pop_back();
                return;
            }
            ++live;
            ++starting; // it takes a queued job as soon as it runs: one queued job starts one thread
        }
    }

    std::vector<std::unique_ptr<Worker>> WorkerSet::takeEnded()
    {
        std::vector<std::unique_ptr<Worker>> ended;
        for (auto& worker : workers)
            if (worker->hasEnded())
                ended.push_back (std::move (worker));

        workers.erase (std::remove (workers.begin(), workers.end(), nullptr), workers.end());
        return ended;
    }
} // namespace

ProcessorWorkers::ProcessorWorkers (int maxRunningAtOnce) : lane (std::make_shared<Lane> (maxRunningAtOnce))
{
    auto& set = workerSet();
    const std::lock_guard<std::mutex> guard (set.mutex);
    ++set.handles;
}

ProcessorWorkers::~ProcessorWorkers()
{
    stop();
    waitForStop();

    auto& set = workerSet();
    std::vector<std::unique_ptr<Worker>> ending;
    {
        const std::lock_guard<std::mutex> guard (set.mutex);
        if (--set.handles > 0)
            return;

        // The last handle: every job is gone, so the workers only have to notice the end.
        ending = std::move (set.workers);
        set.workers.clear();
        for (auto& worker : ending)
            worker->signalThreadShouldExit();
        set.jobWaiting.notify_all();
    }

    for (auto& worker : ending)
        worker->waitForThreadToExit (-1);
}

void ProcessorWorkers::addJob (std::function<void()> work)
{
    if (work == nullptr)
        return;

    auto& set = workerSet();
    std::vector<std::unique_ptr<Worker>> ended;
    {
        const std::lock_guard<std::mutex> guard (set.mutex);
        if (lane->stopped)
            return;

        set.queue.push_back ({ lane, std::move (work) });
        ++lane->queued;
        ended = set.takeEnded();

        if (set.idle > 0)
        {
            // A waiting worker takes it, unless the handle already runs all it may: then one of its own
            // running jobs' workers takes it afterwards.
            if (lane->running < lane->maxRunning)
                set.jobWaiting.notify_one();
        }
        set.startWorkersIfNeeded();
    }

    // Ended workers have only their thread's last steps left: joined here, outside the lock.
}

int ProcessorWorkers::getNumJobs() const
{
    auto& set = workerSet();
    const std::lock_guard<std::mutex> guard (set.mutex);
    return lane->queued + lane->running;
}

void ProcessorWorkers::stop()
{
    auto& set = workerSet();
    std::vector<QueuedJob> dropped;
    {
        const std::lock_guard<std::mutex> guard (set.mutex);
        lane->stopped = true;

        // Moved-out entries are left without a handle and go from the queue below.
        for (auto& job : set.queue)
            if (job.lane == lane)
                dropped.push_back (std::move (job));
        set.queue.erase (std::remove_if (set.queue.begin(), set.queue.end(), [] (const QueuedJob& job) { return job.lane == nullptr; }),
                         set.queue.end());
        lane->queued = 0;

        for (auto& worker : set.workers)
            worker->stopJobOf (lane.get());
    }

    // The dropped jobs' captures go here, outside the lock.
}

void ProcessorWorkers::waitForStop()
{
    auto& set = workerSet();
    std::unique_lock<std::mutex> guard (set.mutex);
    set.laneChanged.wait (guard, [this] { return lane->running == 0; });
}

int ProcessorWorkers::getNumThreads()
{
    auto& set = workerSet();
    const std::lock_guard<std::mutex> guard (set.mutex);
    return set.live;
}

} // namespace MVW
