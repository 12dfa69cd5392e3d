// A preset file loaded through the preset manager of a processor without a network side.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "plugin/presets/PresetManager.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/shared/SettingsProperties.h"
#include "modules/bounded_text/XmlText.h"
#include "tests/support/StateTreeTestProcessor.h"

#include <string>

namespace
{
    struct PresetTarget
    {
        PresetTarget()
            : processor (MVW::PluginProcessor::createParameterLayout()),
              manager (processor.apvts, "Morvanewerk", "Sollvara")
        {
        }

        sva::test::StateTreeTestProcessor processor;
        Service::PresetManager manager;
    };

    PresetTarget& target()
    {
        // Made once and kept: the entry runs many thousand times a second.
        static auto* made = []
        {
            sva::fuzz::prepareJuce();
            return new PresetTarget();
        }();
        return *made;
    }
} // namespace

int svaFuzzPreset (const std::uint8_t* data, std::size_t size)
{
    auto& preset = target();
    const auto file = preset.manager.getPresetFile ("fuzzed");
    if (file == juce::File() || ! file.getParentDirectory().createDirectory().wasOk())
        return 0;

    if (! file.replaceWithData (data, size))
        return 0;

    const auto before = preset.processor.apvts.copyState().toXmlString();
    preset.manager.loadPreset ("fuzzed");

    // A file whose text the strict reader refuses changes nothing at all.
    const auto document = MVW::XmlText::documentOfFile (std::string (reinterpret_cast<const char*> (data), size));
    if (! document.has_value() || ! MVW::XmlText::isAcceptable (document->data(), document->size()))
        SVA_FUZZ_REQUIRE (preset.processor.apvts.copyState().toXmlString() == before);

    // The editor's settings arrive as numbers within the settings pages' range, never as text that a
    // framework reader would take unbounded.
    const auto& state = preset.processor.apvts.state;
    for (const auto& property : MVW::SettingsProperties::all())
    {
        if (! state.hasProperty (property))
            continue;
        const auto& value = state.getProperty (property);
        SVA_FUZZ_REQUIRE (value.isDouble() && static_cast<double> (value) >= MVW::SettingsProperties::lowest
                          && static_cast<double> (value) <= MVW::SettingsProperties::highest);
    }

    return 0;
}
