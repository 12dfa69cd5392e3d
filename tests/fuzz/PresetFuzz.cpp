// A preset file loaded through the preset manager of a processor without a network side.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "plugin/presets/PresetManager.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/shared/XmlText.h"
#include "tests/support/StateTreeTestProcessor.h"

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

    // A file that the strict reader refuses changes nothing at all.
    if (! MVW::XmlText::isAcceptable (reinterpret_cast<const char*> (data), size))
        SVA_FUZZ_REQUIRE (preset.processor.apvts.copyState().toXmlString() == before);

    return 0;
}
