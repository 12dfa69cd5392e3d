// Reports nested beyond the bounds are refused whole before the JSON reader sees them; numbers the reader
// would overflow on are read at about their magnitude, so they never cost the rest of the report.
#include "plugin/processor/PluginProcessor.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/vocabulary/Identifiers.h"

#include <gtest/gtest.h>

namespace
{
    // One table row: a report text and whether the processor applies it.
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
        // The extra member sits between knobs and comp, so a refused report also leaves COMP
        // unset, which the refusing branch checks.
        return "{\"knobs\": [[0, 0, 1, 0, 0], [100, 0, 255, 0, 1]], \"extra\": " + extraMember + ", \"comp\": 2}";
    }

    // The object and its "extra" member: depth 1 + the member's own levels.
    juce::String nestedExtra (int levels) { return repeated ("[", levels) + "0" + repeated ("]", levels); }

    // A fresh processor per row, so every case starts from the same default state.
    class ReportBounds : public ::testing::TestWithParam<BoundsCase>
    {
    protected:
        MVW::PluginProcessor processor;
        juce::ValueTree& state = processor.apvts.state;

        float knobOne() const { return processor.apvts.getRawParameterValue ("1")->load(); }
    };

    TEST_P (ReportBounds, AppliesReportsWithinTheBoundsAndRefusesDeeperOnesWhole)
    {
        const auto& c = GetParam();
        // The whole state is saved as XML before the report, so a refused report can be shown to
        // change nothing but the report text.
        const auto before = processor.apvts.copyState().toXmlString();

        // Writing the property is enough: the checks follow at once with no message pump, so the
        // report is handled within this call.
        state.setProperty (UDP_JSON_DATA_KNOBS, c.text, nullptr);

        if (c.applied)
        {
            EXPECT_FLOAT_EQ (knobOne(), 100.0f);
            EXPECT_EQ (static_cast<int> (state.getProperty (COMP)), 2);
        }
        else
        {
            // Refused: knob 1 keeps 0 and COMP is never written.
            EXPECT_FLOAT_EQ (knobOne(), 0.0f);
            EXPECT_FALSE (state.hasProperty (COMP));

            // Nothing else moved either: the tree is as before but for the report text itself.
            auto after = processor.apvts.copyState();
            after.setProperty (UDP_JSON_DATA_KNOBS, juce::var(), nullptr);
            auto expected = juce::ValueTree::fromXml (before);
            expected.removeProperty (UDP_JSON_DATA_KNOBS, nullptr);
            after.removeProperty (UDP_JSON_DATA_KNOBS, nullptr);
            // With the report text removed on both sides, the trees must match.
            EXPECT_TRUE (after.isEquivalentTo (expected));
        }
    }

    // With the depth limit D, NestingAtTheLimit gives D - 1 bracket levels plus the object,
    // exactly D, and is applied; one more level is refused. Long digit runs, huge exponents and
    // long fractions are applied. A minus with no digit right after it refuses the report.
    INSTANTIATE_TEST_SUITE_P (Table, ReportBounds, ::testing::Values (
        BoundsCase { "PlainReport", reportWith ("0"), true },
        BoundsCase { "NestingAtTheLimit", reportWith (nestedExtra (MVW::BoundedText::maximumReportDepth - 1)), true },
        BoundsCase { "NestingOnePastTheLimit", reportWith (nestedExtra (MVW::BoundedText::maximumReportDepth)), false },
        BoundsCase { "ThirtyTwoThousandBrackets", repeated ("[", 32000), false },
        BoundsCase { "BracketsInsideAStringAreText", reportWith ("\"" + repeated ("[", 100) + "\""), true },
        BoundsCase { "EighteenDigitInteger", reportWith ("999999999999999999"), true },
        BoundsCase { "TwentyDigitInteger", reportWith ("99999999999999999999"), true },
        BoundsCase { "DigitRunOf64KB", reportWith (repeated ("9", 65536)), true },
        BoundsCase { "DigitRunInsideAStringIsText", reportWith ("\"" + repeated ("9", 65536) + "\""), true },
        BoundsCase { "HugeExponent", reportWith ("1e9999999999"), true },
        BoundsCase { "ExponentBeyondAFloat", reportWith ("1e300"), true },
        BoundsCase { "SmallExponent", reportWith ("1.5e-300"), true },
        BoundsCase { "NegativeNumber", reportWith ("-5"), true },
        BoundsCase { "MinusWithoutADigit", reportWith ("[-, 66666666666666666]"), false },
        BoundsCase { "MinusBeforeABlank", reportWith ("- 5"), false },
        BoundsCase { "LongFraction", reportWith ("0." + repeated ("3", 64)), true },
        BoundsCase { "HugeNegativeExponent", reportWith ("-1.5e-9999999999"), true },
        BoundsCase { "DigitRunWithAFraction", reportWith (repeated ("7", 4000) + ".5e+12"), true }),
        [] (const ::testing::TestParamInfo<BoundsCase>& info) { return std::string (info.param.name); });
    // Reports as units send them, cut into the knob and the "comp" text as the receiver cuts them: PLUGIN_INIT
    // clears and the knobs follow, whatever else the report holds.
    struct UnitReportCase
    {
        const char* name;
        // The whole datagram as a unit would send it, before the split.
        juce::String datagram;
    };

    [[maybe_unused]] void PrintTo (const UnitReportCase& c, std::ostream* out) { *out << c.name; }

    class UnitReports : public ::testing::TestWithParam<UnitReportCase>
    {
    protected:
        MVW::PluginProcessor processor;
        juce::ValueTree& state = processor.apvts.state;

        float knob (const char* id) const { return processor.apvts.getRawParameterValue (id)->load(); }
    };

    TEST_P (UnitReports, PluginInitClearsAndTheKnobsFollow)
    {
        const auto& text = GetParam().datagram;
        // The split mirrors the receiver. The knob text is everything up to "]]" plus }", and the
        // comp text is "{" followed by whatever lies four characters past the mark. For
        // AsSpecified the comp text is {"comp": 3}.
        const auto split = text.indexOf ("]],");
        ASSERT_GE (split, 0);

        // A fresh processor starts with PLUGIN_INIT true, and the report must clear it.
        ASSERT_TRUE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));
        // Knobs are written before comp, and nothing is read back until both writes are done.
        state.setProperty (UDP_JSON_DATA_KNOBS, text.substring (0, split + 2) + "}\"", nullptr);
        state.setProperty (UDP_JSON_DATA_COMP, "{" + text.substring (split + 4), nullptr);

        EXPECT_FALSE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));
        // Entry 1 of twoKnobs carries 100 and entry 2 carries 50, read back as knobs 1 and 2.
        EXPECT_FLOAT_EQ (knob ("1"), 100.0f);
        EXPECT_FLOAT_EQ (knob ("2"), 50.0f);
        EXPECT_EQ (static_cast<int> (state.getProperty (COMP)), 3);
    }

    const juce::String twoKnobs = "[[0, 0, 1, 0, 0], [100, 0, 255, 0, 0], [50, 0, 255, 0, 0]]";

    // Every row carries the same two knob values and comp 3. Rows differ only in items the
    // processor does not read, trailing whitespace, line breaks or non-ASCII text.
    INSTANTIATE_TEST_SUITE_P (Table, UnitReports, ::testing::Values (
        UnitReportCase { "AsSpecified", "{\"knobs\": " + twoKnobs + ", \"comp\": 3}" },
        UnitReportCase { "ExtraItemsInTheEntries", "{\"knobs\": [[0, 0, 1, 0, 0, 7, \"x\"], [100, 0, 255, 0, 0, [1, 2], {\"a\": 1}], "
                                                  "[50, 0, 255, 0, 0, null, true]], \"comp\": 3}" },
        UnitReportCase { "NineteenDigitTimestampInAnUnreadItem", "{\"knobs\": [[0, 1702468000123456789, 1, 0, 0], "
                                                                "[100, 0, 255, 0, 0], [50, 0, 255, 0, 0]], \"comp\": 3}" },
        UnitReportCase { "HugeNumbersInUnreadItems", "{\"knobs\": [[0, 123456789012345678901234567890, 1e99999, 0, 0], "
                                                    "[100, -98765432109876543210.5, 255, 0, 0], [50, 0, 255, 0, 0]], \"comp\": 3}" },
        UnitReportCase { "HugeNumberInAnUnreadMember", "{\"knobs\": " + twoKnobs + ", \"comp\": 3, \"uptime\": 98765432109876543210987}" },
        UnitReportCase { "TrailingLineBreak", "{\"knobs\": " + twoKnobs + ", \"comp\": 3}\n" },
        UnitReportCase { "TrailingCarriageReturnAndLineBreak", "{\"knobs\": " + twoKnobs + ", \"comp\": 3}\r\n" },
        UnitReportCase { "TrailingBlanksAndTabs", "{\"knobs\": " + twoKnobs + ", \"comp\": 3}  \t " },
        UnitReportCase { "LineBreaksBetweenTheMembers", "{\r\n\"knobs\": " + twoKnobs + ", \"comp\":\r\n3\r\n}\r\n" },
        UnitReportCase { "NonAsciiText", "{\"knobs\": " + twoKnobs + ", \"comp\": 3, \"name\": \""
                                         + juce::String::fromUTF8 ("Gro\xc3\x9f" "e Halle \xe2\x80\x93 \xf0\x9f\x8e\xb5") + "\"}" },
        UnitReportCase { "C1ControlCharactersFromLatin1Bytes", "{\"knobs\": " + twoKnobs + ", \"comp\": 3, \"name\": \"Gro"
                                                              + juce::String::charToString (0x9f) + juce::String::charToString (0xdf) + "e\"}" }),
        [] (const ::testing::TestParamInfo<UnitReportCase>& info) { return std::string (info.param.name); });
} // namespace
