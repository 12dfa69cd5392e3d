#include "modules/mvw_broadcast/SharedWorkers.h"
#include "modules/threading/PoolThreads.h"

#include <memory>

namespace MVW
{

namespace
{
    struct Workers
    {
        juce::CriticalSection lock;
        int handles = 0;
        std::unique_ptr<juce::ThreadPool> pool;
    };

    Workers& workers()
    {
        static Workers instance;
        return instance;
    }

    class OwnerSelector : public juce::ThreadPool::JobSelector
    {
    public:
        explicit OwnerSelector (const void* tag) : owner (tag) {}

        bool isJobSuitable (juce::ThreadPoolJob* job) override
        {
            const auto* ownedJob = dynamic_cast<SharedWorkers::Job*> (job);
            return ownedJob != nullptr && ownedJob->owner == owner;
        }

    private:
        const void* owner;
    };
} // namespace

SharedWorkers::SharedWorkers()
{
    auto& shared = workers();
    const juce::ScopedLock sl (shared.lock);
    ++shared.handles;
}

SharedWorkers::~SharedWorkers()
{
    auto& shared = workers();
    std::unique_ptr<juce::ThreadPool> ending;
    {
        const juce::ScopedLock sl (shared.lock);
        if (--shared.handles == 0)
            ending = std::move (shared.pool);
    }

    // Every handle has removed its own jobs before it goes, so the threads only have to notice the end.
    if (ending != nullptr)
    {
        ending->removeAllJobs (true, -1);
        endPoolThreads (*ending);
    }
}

void SharedWorkers::addJob (Job* job)
{
    auto& shared = workers();
    const juce::ScopedLock sl (shared.lock);
    if (shared.pool == nullptr)
        shared.pool = std::make_unique<juce::ThreadPool> (numThreads);
    shared.pool->addJob (job, true);
}

bool SharedWorkers::removeJobsOf (const void* ownerTag, int timeoutMs)
{
    juce::ThreadPool* pool = nullptr;
    {
        auto& shared = workers();
        const juce::ScopedLock sl (shared.lock);
        pool = shared.pool.get();
    }

    // The pool lives as long as this handle does; waiting outside the lock keeps other instances' jobs
    // coming while one instance's running jobs end.
    if (pool == nullptr)
        return true;

    OwnerSelector selector (ownerTag);
    return pool->removeAllJobs (true, timeoutMs, &selector);
}

int SharedWorkers::getNumPools()
{
    auto& shared = workers();
    const juce::ScopedLock sl (shared.lock);
    return shared.pool != nullptr ? 1 : 0;
}

} // namespace MVW
