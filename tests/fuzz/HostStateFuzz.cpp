// A host's state block as the processor reads it: header, document, then the parameters and the serial.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include "plugin/shared/BoundedText.h"
#include "plugin/shared/XmlText.h"

#include <cmath>

int svaFuzzHostState (const std::uint8_t* data, std::size_t size)
{
    using namespace MVW;

    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    const auto xml = XmlText::parseHostState (data, static_cast<int> (size));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("SVA"))
        return 0;

    // Text from a state goes back into the tree: no control characters can come through.
    SVA_FUZZ_REQUIRE (BoundedText::isPrintable (xml->getStringAttribute ("SERIAL")));

    const juce::NormalisableRange<float> knobRange (0.0f, 255.0f, 0.01f, 1.0f);
    for (const auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAM"))
            continue;

        const auto number = child->getDoubleAttribute ("value", 0.0);
        SVA_FUZZ_REQUIRE (! std::isfinite (number) || std::abs (number) < 1.0e31);

        const auto value = static_cast<float> (number);
        const auto legal = knobRange.snapToLegalValue (std::isfinite (value) ? value : knobRange.start);
        SVA_FUZZ_REQUIRE (legal >= knobRange.start && legal <= knobRange.end);
    }
    return 0;
}
