/*
 * Gives the recording processor and the preset fixture their bodies. Each override first runs the
 * processor's own handler and then records the call, so tests see what reached the listeners while
 * the processor behaves as it otherwise would. The fixture empties the presets folder under the
 * harness's Documents folder before it builds the processor and again after destroying it, so
 * every test starts and ends with no presets.
 */
#include "tests/presets/PresetTestSupport.h"
#include "tests/support/TestEnvironment.h"

#include <cstdlib>

namespace sva::test
{

void RecordingProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    MVW::PluginProcessor::parameterChanged (parameterID, newValue);
    // Only the parameter list is guarded by the lock; the property list and the redirect count are
    // updated without it.
    const juce::ScopedLock sl (lock);
    parameterChanges.push_back ({ parameterID, newValue });
}

void RecordingProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    MVW::PluginProcessor::valueTreePropertyChanged (tree, property);
    changedProperties.add (property);
}

void RecordingProcessor::valueTreeRedirected (juce::ValueTree& tree)
{
    MVW::PluginProcessor::valueTreeRedirected (tree);
    ++redirects;
}

juce::File PresetFixture::presetsFolder() const
{
    return juce::File (juce::String (sva::test::expectedDocumentsFolder()))
        .getChildFile ("Morvanewerk").getChildFile ("Sollvara").getChildFile ("Presets");
}

void PresetFixture::SetUp()
{
    presetsFolder().deleteRecursively();
    processor = std::make_unique<RecordingProcessor>();
}

void PresetFixture::TearDown()
{
    processor.reset();
    presetsFolder().deleteRecursively();
}

void PresetFixture::setParameter (const juce::String& id, float plainValue)
{
    auto* p = processor->apvts.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    // The parameter takes a value from 0 to 1, so the plain value is converted before it is set
    // and the host is told.
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

float PresetFixture::parameter (const juce::String& id)
{
    auto* p = processor->apvts.getParameter (id);
    // An unknown id reads as -1 instead of failing.
    return p == nullptr ? -1.0f : p->convertFrom0to1 (p->getValue());
}

juce::File PresetFixture::writePresetFile (const juce::String& relativePath, const juce::String& text)
{
    const auto file = presetsFolder().getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
    return file;
}

juce::String PresetFixture::stateAsText()
{
    return processor->apvts.copyState().toXmlString();
}

} // namespace sva::test
