#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace MVW
{

/** The links of this process to its units: one per unit (its address and serial number), shared by every
    instance that follows that unit, so that the checks of a unit whose reports stopped cost the unit the same
    whatever the number of instances.

    A link keeps the cadence of those checks: the first may go at once, the next a second later, and the pause
    doubles up to five seconds while nothing changes. One check runs at a time; an instance that asks while
    one runs, or before the pause is over, starts nothing and gets the running check's result like every other
    member. A change in what the check finds, or any sign of the unit (a report from it, a discovery reply
    naming it after it did not answer), starts the cadence over.

    The link runs no thread: the member that claims a check runs it on a worker of its own and completes it;
    the result is handed to every member's delivery, which must return at once (post to the message thread).
    Any thread may call anything here. */
class UnitLinks
{
public:
    static constexpr std::int64_t firstIntervalMs = 1000, longestIntervalMs = 5000;

    /** What a check found: whether the unit answered at its address and the report port its "/info" page
        names (-1 when the page could not be read, 0 when it was not asked). */
    struct Check
    {
        bool answers = false;
        int port = 0;
        std::int64_t startedMs = 0; // when the check was claimed (milliseconds since 1970)
    };

    using Delivery = std::function<void (const Check&)>;

    class Link;

    /** A claimed check. complete() hands the result to every member; one dropped without it (its worker was
        asked to stop) lets the next member claim a check at once. */
    class PendingCheck
    {
    public:
        explicit PendingCheck (std::shared_ptr<Link> link, std::int64_t startedMs);
        ~PendingCheck();

        std::int64_t startedMs() const noexcept { return started; }
        void complete (bool answers, int port);

    private:
        std::shared_ptr<Link> link;
        const std::int64_t started;
        bool completed = false;

        JUCE_DECLARE_NON_COPYABLE (PendingCheck)
    };

    /** One instance's place on the link of its unit. Once it is destroyed no delivery reaches it (one under
        way is waited for; deliveries only post). */
    class Membership
    {
    public:
        ~Membership();

        /** Claims the next check when none runs and the pause since the last one (at least minimumIntervalMs)
            is over; nullptr otherwise. */
        std::shared_ptr<PendingCheck> claimCheck (std::int64_t minimumIntervalMs = 0);

        /** A report from the unit: the next check may go at once, and the cadence starts over. */
        void unitHeardFrom();

        /** A discovery reply named the unit at its address: a sign of it only when the last check found no
            answer there. */
        void unitAnsweredDiscovery();

        const juce::String& address() const noexcept { return unitAddress; }

    private:
        friend class UnitLinks;
        Membership (std::shared_ptr<Link> link, juce::String address, int key);

        std::shared_ptr<Link> link;
        const juce::String unitAddress;
        const int key;

        JUCE_DECLARE_NON_COPYABLE (Membership)
    };

    /** Joins the link of the unit at this address with this serial number (empty when unknown), making it
        when no instance of the process follows that unit yet. */
    static std::unique_ptr<Membership> join (const juce::String& address, const juce::String& serial, Delivery delivery);

    /** How many links the process holds (units followed by at least one instance). */
    static int getNumLinks();

    /** An instance of the process waiting for its unit (the one it was bound to) to answer again. Once it is
        destroyed it is told nothing (a notice under way is waited for; notices only post). */
    class Watch
    {
    public:
        ~Watch();

    private:
        friend class UnitLinks;
        explicit Watch (int key) : key (key) {}
        const int key;

        JUCE_DECLARE_NON_COPYABLE (Watch)
    };

    /** Calls seen() whenever a search of this process hears the unit with this serial number: the instance
        need not wait for a search of its own. */
    static std::unique_ptr<Watch> watchFor (const juce::String& serial, std::function<void()> seen);

    /** A search of this process heard the unit with this serial number: every instance waiting for it is
        told. */
    static void unitSeen (const juce::String& serial);
};

} // namespace MVW
