// Files that earlier builds and people wrote, each with the values it must give: presets and host states
// written by the previous build (before its reader became strict), and presets written by hand in every
// form the file format allows (declaration or none, byte order mark, line ends, attribute order, blanks,
// entities, comments, trailing zero bytes).
#include "tests/presets/PresetTestSupport.h"
#include "modules/vocabulary/Identifiers.h"
#include "modules/bounded_text/XmlText.h"
#include "tests/support/CaseNames.h"

#include <map>
#include <string>

using sva::test::PresetFixture;

namespace
{
    // The corpus root comes from the SVA_COMPAT_CORPUS macro, so the tests read the files where
    // they lie.
    juce::File corpus() { return juce::File (juce::String (SVA_COMPAT_CORPUS)); }

    // One corpus file and the values it must leave after a load; values not listed are not
    // checked.
    struct PresetFileCase
    {
        const char* file;                                // below tests/presets/corpus
        std::map<juce::String, float> parameters;        // plain values after the load
        std::map<juce::String, juce::String> rootValues; // root properties after the load
    };

    // With this, gtest prints the file name for a case instead of the struct's raw bytes.
    [[maybe_unused]] void PrintTo (const PresetFileCase& c, std::ostream* out) { *out << c.file; }

    class CompatiblePresets : public PresetFixture, public ::testing::WithParamInterface<PresetFileCase> {};

    TEST_P (CompatiblePresets, LoadWithTheirValues)
    {
        const auto& c = GetParam();
        const auto source = corpus().getChildFile (c.file);
        ASSERT_TRUE (source.existsAsFile()) << source.getFullPathName();

        // Connection values are set before the load, so the final checks can show that the preset
        // left them alone, even for files that carry a serial.
        state().setProperty (SERIAL, "SV00000001", nullptr);
        state().setProperty (DEVICE_IP, "10.77.0.9", nullptr);
        // Copying under the fixed name Corpus with the manager's extension puts the file in the
        // preset list as an ordinary preset.
        ASSERT_TRUE (source.copyFileTo (presetsFolder().getChildFile ("Corpus." + manager().getExtension())));
        ASSERT_TRUE (manager().getAllPresets().contains ("Corpus"));

        manager().loadPreset ("Corpus");
        EXPECT_EQ (manager().getCurrentPreset(), "Corpus");

        for (const auto& [id, value] : c.parameters)
            EXPECT_NEAR (parameter (id), value, 0.005f) << "parameter " << id;
        for (const auto& [name, value] : c.rootValues)
            EXPECT_TRUE (state().getProperty (juce::Identifier (name)).toString() == value)
                << name << " is '" << state().getProperty (juce::Identifier (name)).toString() << "'";

        // Connection properties never come from a preset.
        EXPECT_EQ (state().getProperty (SERIAL).toString(), "SV00000001");
        EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "10.77.0.9");
    }

    // The eight knob values every previous-build file must restore; the host-state cases check the
    // same values.
    const std::map<juce::String, float> writtenKnobs { { "0", 1.0f }, { "1", 10.0f }, { "2", 20.5f }, { "3", 30.25f },
                                                       { "4", 40.0f }, { "5", 50.0f }, { "6", 60.0f }, { "7", 70.0f } };

    // Both UTF-16 files carry letters beyond ASCII, one as a surrogate pair.
    const juce::String utf16Note = juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac");

    // Each case name is built from its index and file path through caseName.
    INSTANTIATE_TEST_SUITE_P (Corpus, CompatiblePresets, ::testing::Values (
        PresetFileCase { "previous-build/Hall A.fxb", writtenKnobs, { { "presetName", "Corpus" } } },
        PresetFileCase { "previous-build/1e31 Hall.fxb", writtenKnobs, {} },
        PresetFileCase { "previous-build/12345678901234567890 take.fxb", writtenKnobs, {} },
        PresetFileCase { "hand/no-declaration.fxb", { { "1", 11.0f } }, {} },
        PresetFileCase { "hand/bom-crlf.fxb", { { "1", 12.0f } }, { { "Note", "bom" } } },
        PresetFileCase { "hand/lf.fxb", { { "1", 13.0f } }, { { "Note", "lf" } } },
        PresetFileCase { "hand/cr.fxb", { { "1", 14.0f } }, { { "Note", "cr" } } },
        PresetFileCase { "hand/attribute-order.fxb", { { "1", 7.0f }, { "2", 12.5f } }, {} },
        PresetFileCase { "hand/whitespace.fxb", { { "3", 33.0f } }, { { "Note", "ws" } } },
        PresetFileCase { "hand/entities.fxb", { { "4", 44.0f } },
                         { { "Note", juce::String::fromUTF8 ("a&b<c>d\"e'f\ng\th\x01i\xc3\xa9\xf0\x9f\x98\x80") } } },
        PresetFileCase { "hand/upper-case-entities.fxb", { { "1", 15.0f } }, { { "Note", "&<\"" } } },
        PresetFileCase { "hand/comment-and-instruction.fxb", { { "1", 16.0f } }, {} },
        PresetFileCase { "hand/cdata-and-text.fxb", { { "1", 17.0f } }, {} },
        PresetFileCase { "hand/trailing-nul-bytes.fxb", { { "1", 18.0f } }, {} },
        PresetFileCase { "hand/long-fraction.fxb", { { "1", 12.35f } }, {} },
        PresetFileCase { "hand/serial-ignored.fxb", { { "1", 19.0f } }, {} },
        PresetFileCase { "hand/raw-control-characters.fxb", { { "1", 20.0f } }, { { "Note", "tab\there\x01" "and\x7f" "del" } } },
        PresetFileCase { "hand/single-quotes-and-markup.fxb", { { "1", 21.0f } }, { { "Note", "say \"hi\" > <b>" } } },
        PresetFileCase { "hand/utf16-le.fxb", { { "1", 22.5f }, { "2", 100.0f } },
                         { { "Note", utf16Note }, { "LIMIT_FPS", "10.0" } } },
        PresetFileCase { "hand/utf16-be.fxb", { { "1", 23.5f }, { "2", 100.0f } },
                         { { "Note", utf16Note }, { "LIMIT_FPS", "10.0" } } }),
        [] (const ::testing::TestParamInfo<PresetFileCase>& info) { return sva::test::caseName (info.index, info.param.file); });

    // UTF-16 whose surrogate has no partner is no text at all: such a file changes nothing and stays.
    class BrokenUtf16Preset : public PresetFixture, public ::testing::WithParamInterface<const char*> {};

    TEST_P (BrokenUtf16Preset, ChangesNothing)
    {
        juce::MemoryOutputStream bytes;
        // The two bytes are the little-endian UTF-16 byte order mark, and writeShort also writes
        // little-endian.
        bytes.write ("\xff\xfe", 2);
        const auto text = juce::String ("<SVA Note=\"x") + GetParam() + "\"><PARAM id=\"1\" value=\"99\"/></SVA>";
        // Each character becomes one 16-bit unit; '#' and '%' become a lone surrogate, and other
        // characters keep their code.
        for (auto c : text)
            bytes.writeShort (static_cast<short> (c == '#' ? 0xd83d : c == '%' ? 0xde00 : c));
        const auto file = presetsFolder().getChildFile ("Broken." + manager().getExtension());
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getDataSize()));

        manager().loadPreset ("Broken");
        // Parameter 1 stays at 0 despite the 99 in the file, no Note appears, and the file keeps
        // its size, so it was neither changed nor removed.
        EXPECT_EQ (parameter ("1"), 0.0f);
        EXPECT_FALSE (state().hasProperty ("Note"));
        EXPECT_EQ (file.getSize(), static_cast<juce::int64> (bytes.getDataSize()));
    }

    std::string surrogateCaseName (const ::testing::TestParamInfo<const char*>& info)
    {
        // The four names follow the order of the four values in the instantiation below, so the
        // two lists must change together.
        static const char* const names[] = { "high_before_the_quote", "low_alone", "low_before_high", "high_before_a_letter" };
        return std::to_string (info.index) + "_" + names[info.index];
    }

    // '#' stands for a high surrogate, '%' for a low one.
    INSTANTIATE_TEST_SUITE_P (Surrogates, BrokenUtf16Preset, ::testing::Values ("#", "%", "%#", "#x"), surrogateCaseName);

    //==============================================================================
    struct HostStateCase
    {
        const char* file; // below tests/presets/corpus/previous-build
        juce::String serial;
        std::map<juce::String, juce::String> rootValues; // as the state holds them
    };

    [[maybe_unused]] void PrintTo (const HostStateCase& c, std::ostream* out) { *out << c.file; }

    // Unlike the preset cases, no fixture is used; each case builds its own processor.
    class CompatibleHostStates : public ::testing::TestWithParam<HostStateCase> {};

    TEST_P (CompatibleHostStates, RestoreTheSerialAndTheValues)
    {
        const auto& c = GetParam();
        juce::MemoryBlock bytes;
        ASSERT_TRUE (corpus().getChildFile ("previous-build").getChildFile (c.file).loadFileAsData (bytes));

        // The raw XML is parsed on its own first, so root attributes are checked exactly as
        // stored, before the processor applies anything.
        const auto xml = MVW::XmlText::parseHostState (bytes.getData(), static_cast<int> (bytes.getSize()));
        ASSERT_NE (xml, nullptr);
        for (const auto& [name, value] : c.rootValues)
            EXPECT_TRUE (xml->getStringAttribute (name) == value) << name << " is '" << xml->getStringAttribute (name) << "'";

        MVW::PluginProcessor processor;
        // The whole state is then restored; convertFrom0to1 turns each knob's normalised value
        // back into the plain value expected.
        processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
        EXPECT_EQ (processor.getKnownSerial(), c.serial);
        for (const auto& [id, value] : writtenKnobs)
        {
            auto* knob = processor.apvts.getParameter (id);
            EXPECT_NEAR (knob->convertFrom0to1 (knob->getValue()), value, 0.005f) << "parameter " << id;
        }
    }

    // The quote after the closing brace is part of the saved text and must come back as written.
    const juce::String knobReport = "{\"knobs\": [[1,0,0,0,0],[10,0,0,0,0]]}\"";

    // Serials and preset names that a number parser could take for numbers, such as 12E4567890 or
    // 1e31 Hall, must come back as the same text.
    INSTANTIATE_TEST_SUITE_P (Corpus, CompatibleHostStates, ::testing::Values (
        HostStateCase { "plain.state", "SV00000042", { { "presetName", "Live/Hall A" }, { "DEVICE_IP", "10.77.0.2" } } },
        HostStateCase { "report-crlf.state", "SV00000042", { { "UDP_JSON_DATA_KNOBS", knobReport }, { "UDP_JSON_DATA_COMP", "{\"comp\": 5}\r\n" } } },
        HostStateCase { "report-lf.state", "SV00000042", { { "UDP_JSON_DATA_COMP", "{\"comp\": 5}\n" } } },
        HostStateCase { "report-tab-c1.state", "SV00000042",
                        { { "UDP_JSON_DATA_COMP", "{\"comp\": 5,\t\"name\": \"Gro" + juce::String::charToString (0xc3)
                                                      + juce::String::charToString (0x9f) + "e\"}" } } },
        HostStateCase { "serial-12E4567890.state", "12E4567890", {} },
        HostStateCase { "serial-3E40ABCDEF.state", "3E40ABCDEF", {} },
        HostStateCase { "preset-name-1e31.state", "SV00000042", { { "presetName", "1e31 Hall" } } },
        HostStateCase { "preset-name-20-digits.state", "SV00000042", { { "presetName", "12345678901234567890 take" } } }),
        [] (const ::testing::TestParamInfo<HostStateCase>& info) { return sva::test::caseName (info.index, info.param.file); });
} // namespace
