// A host's state block as the processor reads it: header, document, then the parameters and the serial.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include "modules/bounded_text/BoundedText.h"
#include "modules/bounded_text/XmlText.h"

#include <cmath>

namespace
{
    juce::ValueTree writtenAndRead (const juce::ValueTree& tree)
    {
        juce::MemoryBlock written;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), written);
        const auto xml = MVW::XmlText::parseHostState (written.getData(), static_cast<int> (written.getSize()));
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }

    bool hasRepeatedNames (const juce::ValueTree& tree)
    {
        juce::Array<juce::Identifier> names;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (! names.addIfNotAlreadyThere (tree.getPropertyName (i)))
                return true;

        for (const auto& child : tree)
            if (hasRepeatedNames (child))
                return true;
        return false;
    }
} // namespace

int svaFuzzHostState (const std::uint8_t* data, std::size_t size)
{
    using namespace MVW;

    if (size > static_cast<std::size_t> (std::numeric_limits<int>::max()))
        return 0;

    const auto xml = XmlText::parseHostState (data, static_cast<int> (size));
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("SVA"))
        return 0;

    // Whatever the state holds goes back out as the framework writes it, and reads back the same. (The
    // writer keeps one of several attributes of one name, so such a tree comes back without the others.)
    const auto tree = juce::ValueTree::fromXml (*xml);
    const auto once = writtenAndRead (tree);
    SVA_FUZZ_REQUIRE (once.isValid());
    SVA_FUZZ_REQUIRE (hasRepeatedNames (tree) || once.isEquivalentTo (tree));
    SVA_FUZZ_REQUIRE (writtenAndRead (once).isEquivalentTo (once));

    const juce::NormalisableRange<float> knobRange (0.0f, 255.0f, 0.01f, 1.0f);
    for (const auto* child : xml->getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase ("PARAM"))
            continue;

        // As the processor reads the value.
        const auto number = BoundedText::readNumber (child->getStringAttribute ("value", "0"));
        const auto value = static_cast<float> (juce::jlimit (-1.0e30, 1.0e30, number));
        const auto legal = knobRange.snapToLegalValue (std::isfinite (value) ? value : knobRange.start);
        SVA_FUZZ_REQUIRE (legal >= knobRange.start && legal <= knobRange.end);
    }
    return 0;
}
