// Host state blocks: whatever the plug-in or the framework's writer produced is read back, values and
// serial number as they were; a block the reader cannot take within its bounds changes nothing at all.
#include "plugin/processor/PluginProcessor.h"
#include "modules/bounded_text/XmlText.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#include <string>

using sva::test::MessageThread;

namespace
{
    /** A block laid out as AudioProcessor::copyXmlToBinary lays it out. */
    juce::MemoryBlock block (const std::string& text, juce::uint32 declaredLength)
    {
        // A header integer, the declared text length, the text itself and a final zero byte, in
        // that order.
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (declaredLength));
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    }

    // The declared length equals the text's size, as a block from the writer would have it.
    juce::MemoryBlock block (const std::string& text) { return block (text, static_cast<juce::uint32> (text.size())); }

    const std::string goodState = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<SVA SERIAL=\"SV00000042\"><PARAM id=\"1\" value=\"42.0\"/></SVA>";

    // accepted says whether the reader should return XML. serial and knob are what a restore
    // should leave, and their defaults match goodState.
    struct StateCase
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool accepted;
        juce::String serial = "SV00000042";
        float knob = 42.0f; // parameter "1" after the restore
    };

    // Test names and messages show the case by its name, never as raw bytes.
    [[maybe_unused]] void PrintTo (const StateCase& c, std::ostream* out) { *out << c.name; }

    class HostStateBounds : public ::testing::TestWithParam<StateCase> {};

    // Checks only that the reader accepts or refuses the block, apart from anything the processor
    // does with it.
    TEST_P (HostStateBounds, TheReaderTakesWhatTheWriterWrote)
    {
        const auto& c = GetParam();
        const auto xml = MVW::XmlText::parseHostState (c.bytes.getData(), static_cast<int> (c.bytes.getSize()));
        EXPECT_EQ (xml != nullptr, c.accepted);
    }

    TEST_P (HostStateBounds, AppliesTheValuesOrChangesNothing)
    {
        const auto& c = GetParam();
        MVW::PluginProcessor processor;
        auto* knob = processor.apvts.getParameter ("1");

        processor.setStateInformation (c.bytes.getData(), static_cast<int> (c.bytes.getSize()));

        if (c.accepted)
        {
            // The restored values may be applied later on the message thread, so the test pumps
            // messages until the serial and the knob match, for at most 10 s.
            EXPECT_TRUE (MessageThread::pumpUntil ([&] { return processor.getKnownSerial() == c.serial; }, 10000));
            EXPECT_TRUE (MessageThread::pumpUntil ([&] { return knob->convertFrom0to1 (knob->getValue()) == c.knob; }, 10000));
        }
        else
        {
            // Messages run for 300 ms so that a late change would show up; after that the serial
            // is still empty and the knob is still at its starting 0.
            MessageThread::pumpFor (300);
            EXPECT_EQ (processor.getKnownSerial(), juce::String());
            EXPECT_EQ (knob->convertFrom0to1 (knob->getValue()), 0.0f);
        }
    }

    // Adds bytes after the final zero byte that the declared length does not cover.
    juce::MemoryBlock withTrailingBytes (const std::string& text, const char* extra)
    {
        auto bytes = block (text);
        bytes.append (extra, std::char_traits<char>::length (extra));
        return bytes;
    }

    std::string stateWithSerial (const std::string& serial)
    {
        return "<SVA SERIAL=\"" + serial + "\"><PARAM id=\"1\" value=\"42.0\"/></SVA>";
    }

    std::string stateWithValue (const std::string& value)
    {
        return "<SVA SERIAL=\"SV00000042\"><PARAM id=\"1\" value=\"" + value + "\"/></SVA>";
    }

    // Values past the parameter's range come back as 255 and values below it as 0. A declared
    // length larger than the block is accepted and reads the data that is there, while a zero
    // length or one with the top bit set is refused.
    INSTANTIATE_TEST_SUITE_P (Table, HostStateBounds, ::testing::Values (
        StateCase { "AsWritten", block (goodState), true },
        StateCase { "InvalidUtf8AtTheEnd", block (goodState + "\xe0"), false },
        StateCase { "ProcessingInstructionThenText", block ("<SVA SERIAL=\"SV00000042\"><?x?>a<PARAM id=\"1\" value=\"42\"/></SVA>"), false },
        StateCase { "ProcessingInstructionThenAnElement", block ("<SVA SERIAL=\"SV00000042\"><?x?><PARAM id=\"1\" value=\"42\"/></SVA>"), true },
        StateCase { "HugeExponentIsClamped", block (stateWithValue ("1e9999999999")), true, "SV00000042", 255.0f },
        StateCase { "DigitRunOf64KBIsClamped", block (stateWithValue (std::string (65536, '9'))), true, "SV00000042", 255.0f },
        StateCase { "ValueBeyondAFloatIsClamped", block (stateWithValue ("1e300")), true, "SV00000042", 255.0f },
        StateCase { "NegativeHugeValueIsClamped", block (stateWithValue ("-1e9999999999")), true, "SV00000042", 0.0f },
        StateCase { "ControlCharactersInTheSerial", block ("<SVA SERIAL=\"&#1;&#7;&#27;\"/>"), true, "\x01\x07\x1b", 0.0f },
        StateCase { "LineBreakAtTheEndOfTheSerial", block (stateWithSerial ("SV00000042&#13;&#10;")), true, "SV00000042\r\n" },
        StateCase { "SerialShapedLikeAHugeNumber", block (stateWithSerial ("12E4567890")), true, "12E4567890" },
        StateCase { "SerialShapedLikeANumberBeyondAFloat", block (stateWithSerial ("3E40ABCDEF")), true, "3E40ABCDEF" },
        StateCase { "PresetNameShapedLikeANumber", block ("<SVA SERIAL=\"SV00000042\" presetName=\"12345678901234567890 take\">"
                                                         "<PARAM id=\"1\" value=\"42.0\"/></SVA>"), true },
        StateCase { "LengthPastTheEndTakesTheData", block (goodState, 0x7fffffff), true },
        StateCase { "LengthWithTheTopBitSet", block (goodState, 0x80000010u), false },
        StateCase { "ZeroLength", block (goodState, 0), false },
        StateCase { "TextAfterAZeroByteIsNotRead", block (goodState + std::string ("\0<SVA/>", 7)), true },
        StateCase { "BytesBeyondTheDeclaredLengthAreNotRead", withTrailingBytes (goodState, "\xff<?x?>"), true },
        StateCase { "ByteOrderMark", block ("\xef\xbb\xbf" + goodState), true },
        StateCase { "Doctype", block ("<!DOCTYPE SVA [<!ENTITY e \"x\">]>" + goodState), false },
        StateCase { "HeaderOnly", block ("", 0), false }),
        [] (const ::testing::TestParamInfo<StateCase>& info) { return std::string (info.param.name); });
} // namespace
