/*
 * Shares one check cadence per unit among every instance that follows it. A process-wide registry
 * maps "address/serial" to weak pointers, so a Link lives only while a Membership or a
 * PendingCheck holds it. join finds or makes the link and adds the instance's delivery. claimCheck
 * gets a PendingCheck only when the link allows a start; that check either completes, handing its
 * result to every delivery, or is dropped and lets the next claim go at once. Watches, a separate
 * keyed list of serials and callbacks, are called by unitSeen.
 */
#include "plugin/processor/UnitLinks.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace MVW
{

class UnitLinks::Link
{
public:
    // Returns the start time, or 0 when refused. With minimumIntervalMs 0, starts are allowed at
    // T, T+1000, T+3000, T+7000 and T+12000. The gate uses the pause from before this claim
    // doubles it, and the doubling stops at longestIntervalMs. minimumIntervalMs only lengthens
    // the wait; it never changes intervalMs.
    std::int64_t claim (std::int64_t now, std::int64_t minimumIntervalMs)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (checking || (lastStartMs != 0 && now - lastStartMs < std::max (intervalMs, minimumIntervalMs)))
            return 0;

        // The first check after a change goes at once and the next a second later; every later pause doubles.
        if (lastStartMs != 0)
            intervalMs = std::min (intervalMs * 2, longestIntervalMs);

        checking = true;
        lastStartMs = now;
        return now;
    }

    // Clearing lastStartMs also skips the doubling on that next claim.
    void abandon()
    {
        // The check never ended: whichever member asks next checks at once.
        const std::lock_guard<std::mutex> lock (mutex);
        checking = false;
        lastStartMs = 0;
    }

    // The first result never resets the pause, since there is no earlier one to compare. A
    // delivery must not call back into this link: its mutex is held and is not recursive.
    void complete (const Check& check)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        checking = false;

        // A unit that stops answering, comes back or names another port has changed: look again soon.
        if (hasLastCheck && (check.answers != lastCheck.answers || check.port != lastCheck.port))
            intervalMs = firstIntervalMs;
        lastCheck = check;
        hasLastCheck = true;

        // Under the lock, so that a member that leaves is told nothing afterwards; a delivery only posts.
        for (const auto& member : members)
            member.second (check);
    }

    // With onlyAfterNoAnswer, this acts only when the last check found no answer. While a check
    // runs, lastStartMs stays, so the claim after that check still waits firstIntervalMs from its
    // start.
    void startOver (bool onlyAfterNoAnswer)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (onlyAfterNoAnswer && ! (hasLastCheck && ! lastCheck.answers))
            return;

        intervalMs = firstIntervalMs;
        if (! checking)
            lastStartMs = 0;
    }

    int add (Delivery delivery)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        members.emplace_back (++lastKey, std::move (delivery));
        return lastKey;
    }

    // Holding the mutex, it waits for a delivery under way on another thread. An unknown key
    // removes nothing.
    void remove (int key)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        members.erase (std::remove_if (members.begin(), members.end(), [key] (const auto& m) { return m.first == key; }),
                       members.end());
    }

private:
    std::mutex mutex;
    std::vector<std::pair<int, Delivery>> members;
    int lastKey = 0;
    bool checking = false;
    std::int64_t lastStartMs = 0;
    std::int64_t intervalMs = firstIntervalMs;
    Check lastCheck;
    bool hasLastCheck = false;
};

namespace
{
    struct Registry
    {
        std::mutex mutex;
        std::map<juce::String, std::weak_ptr<UnitLinks::Link>> links;
        std::map<int, std::pair<juce::String, std::function<void()>>> watches;
        int lastWatchKey = 0;

        void dropExpired()
        {
            for (auto it = links.begin(); it != links.end();)
                it = it->second.expired() ? links.erase (it) : std::next (it);
        }
    };

    Registry& registry()
    {
        // Never destroyed: a host may unload the library while another thread still leaves a link.
        static auto* instance = new Registry();
        return *instance;
    }
} // namespace

//==============================================================================
UnitLinks::PendingCheck::PendingCheck (std::shared_ptr<Link> l, std::int64_t startedMs)
    : link (std::move (l)), started (startedMs)
{
}

UnitLinks::PendingCheck::~PendingCheck()
{
    if (! completed)
        link->abandon();
}

void UnitLinks::PendingCheck::complete (bool answers, int port)
{
    // std::exchange returns the old flag, so a repeated call is ignored and the destructor does
    // not abandon a completed check.
    if (std::exchange (completed, true))
        return;

    link->complete ({ answers, port, started });
}

//==============================================================================
UnitLinks::Membership::Membership (std::shared_ptr<Link> l, juce::String address, int k)
    : link (std::move (l)), unitAddress (std::move (address)), key (k)
{
}

// Resetting and erasing under the registry lock orders both against join, which reads the map
// under the same lock. A PendingCheck still holding the link keeps its entry until a later
// dropExpired.
UnitLinks::Membership::~Membership()
{
    link->remove (key);

    // The registry's entry goes with the last member.
    const std::lock_guard<std::mutex> lock (registry().mutex);
    link.reset();
    registry().dropExpired();
}

std::shared_ptr<UnitLinks::PendingCheck> UnitLinks::Membership::claimCheck (std::int64_t minimumIntervalMs)
{
    const auto startedMs = link->claim (juce::Time::currentTimeMillis(), minimumIntervalMs);
    if (startedMs == 0)
        return nullptr;

    return std::make_shared<PendingCheck> (link, startedMs);
}

void UnitLinks::Membership::unitHeardFrom() { link->startOver (false); }
void UnitLinks::Membership::unitAnsweredDiscovery() { link->startOver (true); }

//==============================================================================
std::unique_ptr<UnitLinks::Membership> UnitLinks::join (const juce::String& address, const juce::String& serial,
                                                         Delivery delivery)
{
    // An empty serial gives the key "address/". operator[] inserts an empty weak pointer when the
    // key is absent. lock() of it, or of an expired one, gives null, so a new link takes the
    // entry.
    auto& links = registry();
    std::shared_ptr<Link> link;
    {
        const std::lock_guard<std::mutex> lock (links.mutex);
        auto& entry = links.links[address + "/" + serial];
        link = entry.lock();
        if (link == nullptr)
        {
            link = std::make_shared<Link>();
            entry = link;
        }
    }

    const int key = link->add (std::move (delivery));
    return std::unique_ptr<Membership> (new Membership (std::move (link), address, key));
}

UnitLinks::Watch::~Watch()
{
    const std::lock_guard<std::mutex> lock (registry().mutex);
    registry().watches.erase (key);
}

std::unique_ptr<UnitLinks::Watch> UnitLinks::watchFor (const juce::String& serial, std::function<void()> seen)
{
    auto& links = registry();
    const std::lock_guard<std::mutex> lock (links.mutex);
    const int key = ++links.lastWatchKey;
    links.watches[key] = { serial, std::move (seen) };
    return std::unique_ptr<Watch> (new Watch (key));
}

// Callbacks run under the registry mutex, so none may make or end a watch, join, or end a
// membership from within it.
void UnitLinks::unitSeen (const juce::String& serial)
{
    if (serial.isEmpty())
        return;

    // Under the lock, so that a watch that ends is told nothing afterwards; a notice only posts.
    auto& links = registry();
    const std::lock_guard<std::mutex> lock (links.mutex);
    for (const auto& watch : links.watches)
        if (watch.second.first == serial)
            watch.second.second();
}

int UnitLinks::getNumLinks()
{
    auto& links = registry();
    const std::lock_guard<std::mutex> lock (links.mutex);
    links.dropExpired();
    return static_cast<int> (links.links.size());
}

} // namespace MVW
