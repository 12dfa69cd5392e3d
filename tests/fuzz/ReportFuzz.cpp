// A report datagram as the processor reads it: bounded check, JSON, then the knob entries and "comp".
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "modules/bounded_text/BoundedText.h"

#include <cmath>

int svaFuzzReport (const std::uint8_t* data, std::size_t size)
{
    using namespace MVW;

    const auto text = BoundedText::fromNetworkBytes (data, size);
    juce::var parsed;
    if (! BoundedText::parseReport (text, parsed))
    {
        SVA_FUZZ_REQUIRE (parsed.isVoid());
        return 0;
    }

    const auto* report = parsed.getDynamicObject();
    if (report == nullptr)
        return 0;

    if (const auto* entries = report->getProperty ("knobs").getArray())
    {
        for (const auto& entry : *entries)
        {
            const auto* items = entry.getArray();
            if (items == nullptr || items->size() < 5)
                break;

            // The processor converts the value the same way: a number it uses always fits a float.
            if (const auto value = BoundedText::usableNumber (items->getReference (0)))
            {
                SVA_FUZZ_REQUIRE (std::abs (*value) <= 1.0e30);
                (void) static_cast<float> (*value);
            }
            const auto overridden = static_cast<bool> (items->getReference (4));
            (void) overridden;
        }
    }

    if (const auto& comp = report->getProperty ("comp"); comp.isInt())
        (void) static_cast<int> (comp);

    return 0;
}
