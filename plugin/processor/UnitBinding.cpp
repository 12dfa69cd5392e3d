/*
 * Keeps the bound unit's serial number, the named one, the preferred one and the bound address
 * under one spin lock. bound, nameUnit, forgetNamedUnit and userChooses change which serial number
 * is required, and then report it through the callback. The callback runs after the lock is
 * released, because requiredSerial takes the lock again.
 */
#include "plugin/processor/UnitBinding.h"

namespace MVW
{

UnitBinding::UnitBinding (std::function<void (const juce::String&)> requiredSerialChanged)
    : onRequiredSerial (std::move (requiredSerialChanged))
{
}

void UnitBinding::bound (const juce::String& address, const juce::String& serial)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // An empty serial number is stored as well; requiredSerial then falls back to the named
        // unit.
        own = serial;
        boundAddress = address;
        // The named unit has been found (or the user's choice replaced it): nothing is awaited any more.
        if (named.isNotEmpty() && named == serial)
            named = {};
        if (serial.isNotEmpty())
            known = serial;
    }
    tellRequiredSerial();
}

void UnitBinding::addressLost()
{
    // With a serial number, the address stays, so withSendAddress still yields the unit's last
    // address.
    const juce::SpinLock::ScopedLockType sl (lock);
    // A unit that could not tell its serial number is not waited for: its address is all it was.
    if (own.isEmpty())
        boundAddress = {};
}

void UnitBinding::nameUnit (const juce::String& serial)
{
    if (serial.isEmpty())
        return;

    {
        const juce::SpinLock::ScopedLockType sl (lock);
        known = serial;
        // Naming the unit already followed keeps the binding and its address, and tells nobody.
        if (own == serial)
            return; // the project was made with the unit this instance follows

        named = serial;
        own = {};
        boundAddress = {};
    }
    tellRequiredSerial();
}

juce::String UnitBinding::forgetNamedUnit()
{
    juce::String forgotten;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // Leaves named empty and hands back what it held.
        std::swap (forgotten, named);
    }
    if (forgotten.isNotEmpty())
        tellRequiredSerial();
    return forgotten;
}

void UnitBinding::userChooses()
{
    // Counted outside the lock; a job that read an older generation finds its result rejected.
    ++choices;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The known serial number and the bound address stay.
        own = {};
        named = {};
    }
    tellRequiredSerial();
}

bool UnitBinding::accepts (const juce::String& serial) const
{
    const auto required = requiredSerial();
    // With own set to "A", "A" is accepted, while "B" and an empty serial number are not. With no
    // required serial number, anything passes, even an empty one.
    return required.isEmpty() || serial == required;
}

juce::String UnitBinding::requiredSerial() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return own.isNotEmpty() ? own : named;
}

juce::String UnitBinding::ownSerial() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return own;
}

juce::String UnitBinding::namedSerial() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return named;
}

juce::String UnitBinding::knownSerial() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return known;
}

void UnitBinding::setKnownSerial (const juce::String& serial)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    known = serial;
}

juce::String UnitBinding::sendAddress (const juce::String& announced) const
{
    juce::String address;
    // Copies the target out, for callers off the audio thread.
    withSendAddress (announced, [&address] (const juce::String& target) { address = target; });
    return address;
}

void UnitBinding::tellRequiredSerial()
{
    if (onRequiredSerial)
        onRequiredSerial (requiredSerial());
}

} // namespace MVW
