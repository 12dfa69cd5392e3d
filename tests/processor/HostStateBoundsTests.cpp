// Host state blocks that are not exactly what the plug-in writes are refused whole: no parameter and no
// serial number changes, however the bytes are damaged.
#include "plugin/processor/PluginProcessor.h"
#include "plugin/shared/XmlText.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <string>

using sva::test::MessageThread;

namespace
{
    /** A block laid out as AudioProcessor::copyXmlToBinary lays it out. */
    juce::MemoryBlock block (const std::string& text, juce::uint32 declaredLength)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (declaredLength));
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock block (const std::string& text) { return block (text, static_cast<juce::uint32> (text.size())); }

    const std::string goodState = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<SVA SERIAL=\"SV00000042\"><PARAM id=\"1\" value=\"42.0\"/></SVA>";

    struct StateCase
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool accepted;
    };

    // Test names and messages show the case by its name, never as raw bytes.
    [[maybe_unused]] void PrintTo (const StateCase& c, std::ostream* out) { *out << c.name; }

    class HostStateBounds : public ::testing::TestWithParam<StateCase> {};

    TEST_P (HostStateBounds, TheReaderTakesOnlyWhatThePlugInWrites)
    {
        const auto& c = GetParam();
        const auto xml = MVW::XmlText::parseHostState (c.bytes.getData(), static_cast<int> (c.bytes.getSize()));
        EXPECT_EQ (xml != nullptr, c.accepted);
    }

    TEST_P (HostStateBounds, ARefusedStateChangesNothing)
    {
        const auto& c = GetParam();
        MVW::PluginProcessor processor;
        auto* knob = processor.apvts.getParameter ("1");

        processor.setStateInformation (c.bytes.getData(), static_cast<int> (c.bytes.getSize()));

        if (c.accepted)
        {
            EXPECT_TRUE (MessageThread::pumpUntil ([&] { return processor.getKnownSerial() == "SV00000042"; }, 10000));
            EXPECT_TRUE (MessageThread::pumpUntil ([&] { return knob->convertFrom0to1 (knob->getValue()) == 42.0f; }, 10000));
        }
        else
        {
            MessageThread::pumpFor (300);
            EXPECT_EQ (processor.getKnownSerial(), juce::String());
            EXPECT_EQ (knob->convertFrom0to1 (knob->getValue()), 0.0f);
        }
    }

    juce::MemoryBlock withTrailingBytes (const std::string& text, const char* extra)
    {
        auto bytes = block (text);
        bytes.append (extra, std::char_traits<char>::length (extra));
        return bytes;
    }

    INSTANTIATE_TEST_SUITE_P (Table, HostStateBounds, ::testing::Values (
        StateCase { "AsWritten", block (goodState), true },
        StateCase { "InvalidUtf8AtTheEnd", block (goodState + "\xe0"), false },
        StateCase { "ProcessingInstructionInsideAnElement", block ("<SVA SERIAL=\"SV00000042\"><?x?>a</SVA>"), false },
        StateCase { "HugeExponent", block ("<SVA SERIAL=\"SV00000042\"><PARAM id=\"1\" value=\"1e9999999999\"/></SVA>"), false },
        StateCase { "DigitRunOf64KB", block ("<SVA SERIAL=\"SV00000042\"><PARAM id=\"1\" value=\"" + std::string (65536, '9') + "\"/></SVA>"), false },
        StateCase { "ValueBeyondAFloat", block ("<SVA SERIAL=\"SV00000042\"><PARAM id=\"1\" value=\"1e300\"/></SVA>"), false },
        StateCase { "ControlCharactersInTheSerial", block ("<SVA SERIAL=\"&#1;&#7;&#27;\"/>"), false },
        StateCase { "LengthPastTheEnd", block (goodState, 0x7fffffff), false },
        StateCase { "ZeroLength", block (goodState, 0), false },
        StateCase { "TextAfterAZeroByte", block (goodState + std::string ("\0<SVA/>", 7)), false },
        StateCase { "BytesBeyondTheDeclaredLengthAreNotRead", withTrailingBytes (goodState, "\xff<?x?>"), true },
        StateCase { "HeaderOnly", block ("", 0), false }),
        [] (const ::testing::TestParamInfo<StateCase>& info) { return std::string (info.param.name); });
} // namespace
