#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

namespace MVW
{

/** Which unit one instance follows, in one place: the serial number of the unit it is bound to, the unit a
    restored project names, the serial number preferred in a choice (knownSerial), the address values may go
    to, and a count of the user's choices of unit. The search, the reconnect job, applying its result,
    binding and sending all ask accepts() and sendAddress() here rather than keeping flags of their own.

    The rule it keeps: once bound, an instance takes no other unit by itself; while a restored project names a
    unit, no other unit is taken by itself either (it waits for that one for as long as it takes; the user may
    choose another from the menu); and values go only to the unit the instance is bound to.

    Written on the message thread (and by a host's restore, which holds the message thread); read from any
    thread. The texts sit under a spin lock held only to copy them; withSendAddress copies nothing, for the
    audio thread. */
class UnitBinding
{
public:
    /** Told whenever the serial number a search must find changes (empty: any unit will do). */
    explicit UnitBinding (std::function<void (const juce::String& requiredSerial)> requiredSerialChanged = {});

    /** The unit at this address answered with this serial number (empty when it could not be read): from now
        on the instance stays with it, and its values go there. */
    void bound (const juce::String& address, const juce::String& serial);

    /** The instance no longer holds an address for its unit. It still waits for the unit it was bound to,
        and keeps that unit's last address for values set meanwhile. */
    void addressLost();

    /** A restored project names this unit: only it may be taken by itself from now on, until it is bound or
        the user chooses. A binding to another unit ends here; its address takes no more values. */
    void nameUnit (const juce::String& serial);

    /** A restored project names no unit: a unit an earlier project named and that was never bound is no longer
        awaited. Returns that unit's serial number (empty when none was awaited). */
    juce::String forgetNamedUnit();

    /** The user chose a unit, or asked for a new search: results of earlier searches no longer count, and
        neither the bound nor the named unit restricts what the next search takes. */
    void userChooses();

    /** Whether a search, a reconnect result or a binding may take the unit with this serial number. */
    bool accepts (const juce::String& serial) const;

    /** The serial number a search must find: the bound unit's, else the named unit's, else empty. */
    juce::String requiredSerial() const;

    juce::String ownSerial() const;
    juce::String namedSerial() const;
    juce::String knownSerial() const;
    void setKnownSerial (const juce::String& serial);

    /** Counts the user's choices; a job remembers it when it starts and its result counts only if it holds. */
    int generation() const noexcept { return choices.load(); }

    /** Where values go, given the address the tree announces: while the instance follows or waits for a
        unit with a known serial number, only to that unit's address (its last one while it is away), never
        to an address a search merely announced; before any such unit, to the announced address. Empty when
        values must go nowhere. */
    juce::String sendAddress (const juce::String& announced) const;

    /** Calls fn (address) with sendAddress (announced) under the lock, without copying: for the audio thread. */
    template <typename Fn>
    void withSendAddress (const juce::String& announced, Fn&& fn) const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        fn (own.isEmpty() && named.isEmpty() ? announced : boundAddress);
    }

private:
    void tellRequiredSerial();

    std::function<void (const juce::String&)> onRequiredSerial;
    std::atomic<int> choices { 0 };

    mutable juce::SpinLock lock; // guards the texts
    juce::String own, named, known, boundAddress;

    JUCE_DECLARE_NON_COPYABLE (UnitBinding)
};

} // namespace MVW
