// Text that becomes a number: a host's text for a parameter (VST3 getParamValueByString, CLAP text_to_value)
// and a settings property of the state tree as the settings pages read it.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "plugin/processor/PluginProcessor.h"
#include "modules/bounded_text/BoundedText.h"
#include "plugin/shared/SettingsProperties.h"
#include "tests/support/StateTreeTestProcessor.h"

#include <cmath>

namespace
{
    sva::test::StateTreeTestProcessor& target()
    {
        static auto* made = []
        {
            sva::fuzz::prepareJuce();
            return new sva::test::StateTreeTestProcessor (MVW::PluginProcessor::createParameterLayout());
        }();
        return *made;
    }
} // namespace

int svaFuzzParameterText (const std::uint8_t* data, std::size_t size)
{
    const auto text = MVW::BoundedText::fromNetworkBytes (data, size);
    const auto number = MVW::BoundedText::readNumber (text);

    for (auto* parameter : target().getParameters())
    {
        const auto normalised = parameter->getValueForText (text);
        SVA_FUZZ_REQUIRE (normalised >= 0.0f && normalised <= 1.0f);

        // A number beyond the range, however far, lands on its nearer end: it never wraps around.
        if (! parameter->isBoolean() && ! std::isnan (number))
        {
            if (number >= 255.0)
                SVA_FUZZ_REQUIRE (normalised == 1.0f);
            if (number <= 0.0)
                SVA_FUZZ_REQUIRE (normalised == 0.0f);
        }
    }

    // A settings property holding this text is read as a bounded number.
    auto& state = target().apvts.state;
    state.setProperty (MVW::SettingsProperties::knobResolution, text, nullptr);
    const auto setting = MVW::BoundedText::numberOf (state.getProperty (MVW::SettingsProperties::knobResolution));
    SVA_FUZZ_REQUIRE (std::isnan (setting) == std::isnan (number));
    return 0;
}
