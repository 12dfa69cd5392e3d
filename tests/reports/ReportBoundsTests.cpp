// Reports of unreasonable shape (deep nesting, overlong numbers) are refused whole before the JSON reader
// sees them; reports within the bounds are applied as before.
#include "plugin/processor/PluginProcessor.h"
#include "plugin/shared/BoundedText.h"
#include "plugin/shared/Identifiers.h"

#include <gtest/gtest.h>

namespace
{
    struct BoundsCase
    {
        const char* name;
        juce::String text;
        bool applied; // knob 1 goes to 100 with its override flag set
    };

    // Test names and messages show the case by its name, never as raw bytes.
    [[maybe_unused]] void PrintTo (const BoundsCase& c, std::ostream* out) { *out << c.name; }

    juce::String repeated (const char* piece, int times)
    {
        juce::String text;
        for (int i = 0; i < times; ++i)
            text << piece;
        return text;
    }

    /** A report that sets knob 1 to 100, with an extra member. */
    juce::String reportWith (const juce::String& extraMember)
    {
        return "{\"knobs\": [[0, 0, 1, 0, 0], [100, 0, 255, 0, 1]], \"extra\": " + extraMember + ", \"comp\": 2}";
    }

    // The object and its "extra" member: depth 1 + the member's own levels.
    juce::String nestedExtra (int levels) { return repeated ("[", levels) + "0" + repeated ("]", levels); }

    class ReportBounds : public ::testing::TestWithParam<BoundsCase>
    {
    protected:
        MVW::PluginProcessor processor;
        juce::ValueTree& state = processor.apvts.state;

        float knobOne() const { return processor.apvts.getRawParameterValue ("1")->load(); }
    };

    TEST_P (ReportBounds, AppliesReportsWithinTheBoundsAndRefusesOthersWhole)
    {
        const auto& c = GetParam();
        const auto before = processor.apvts.copyState().toXmlString();

        state.setProperty (UDP_JSON_DATA_KNOBS, c.text, nullptr);

        if (c.applied)
        {
            EXPECT_FLOAT_EQ (knobOne(), 100.0f);
            EXPECT_EQ (static_cast<int> (state.getProperty (COMP)), 2);
        }
        else
        {
            EXPECT_FLOAT_EQ (knobOne(), 0.0f);
            EXPECT_FALSE (state.hasProperty (COMP));

            // Nothing else moved either: the tree is as before but for the report text itself.
            auto after = processor.apvts.copyState();
            after.setProperty (UDP_JSON_DATA_KNOBS, juce::var(), nullptr);
            auto expected = juce::ValueTree::fromXml (before);
            expected.removeProperty (UDP_JSON_DATA_KNOBS, nullptr);
            after.removeProperty (UDP_JSON_DATA_KNOBS, nullptr);
            EXPECT_TRUE (after.isEquivalentTo (expected));
        }
    }

    INSTANTIATE_TEST_SUITE_P (Table, ReportBounds, ::testing::Values (
        BoundsCase { "PlainReport", reportWith ("0"), true },
        BoundsCase { "NestingAtTheLimit", reportWith (nestedExtra (MVW::BoundedText::maximumReportDepth - 1)), true },
        BoundsCase { "NestingOnePastTheLimit", reportWith (nestedExtra (MVW::BoundedText::maximumReportDepth)), false },
        BoundsCase { "ThirtyTwoThousandBrackets", repeated ("[", 32000), false },
        BoundsCase { "BracketsInsideAStringAreText", reportWith ("\"" + repeated ("[", 100) + "\""), true },
        BoundsCase { "EighteenDigitInteger", reportWith ("999999999999999999"), true },
        BoundsCase { "TwentyDigitInteger", reportWith ("99999999999999999999"), false },
        BoundsCase { "DigitRunOf64KB", reportWith (repeated ("9", 65536)), false },
        BoundsCase { "DigitRunInsideAStringIsText", reportWith ("\"" + repeated ("9", 65536) + "\""), true },
        BoundsCase { "HugeExponent", reportWith ("1e9999999999"), false },
        BoundsCase { "ExponentBeyondAFloat", reportWith ("1e300"), false },
        BoundsCase { "SmallExponent", reportWith ("1.5e-300"), true },
        BoundsCase { "NegativeNumber", reportWith ("-5"), true },
        BoundsCase { "MinusWithoutADigit", reportWith ("[-, 66666666666666666]"), false },
        BoundsCase { "MinusBeforeABlank", reportWith ("- 5"), false },
        BoundsCase { "LongFraction", reportWith ("0." + repeated ("3", 64)), false }),
        [] (const ::testing::TestParamInfo<BoundsCase>& info) { return std::string (info.param.name); });
} // namespace
