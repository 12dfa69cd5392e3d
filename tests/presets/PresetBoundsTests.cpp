// Preset files: what the plug-in or a text editor wrote loads as the framework reads it; a file the reader
// cannot take within its bounds changes nothing at all.
#include "tests/presets/PresetTestSupport.h"
#include "modules/bounded_text/XmlText.h"

#include <string>

namespace
{
    // One row of the table: the bytes are written to the preset file exactly as given, and the
    // flag says whether loading them must take effect.
    struct FileCase
    {
        const char* name;
        std::string bytes;
        // When true, parameters 1 and 2 must end at 42 and 17.5 from the good body. When false,
        // the state text must be unchanged, parameter 1 must still be 0 and the current preset
        // must not become "Bounds".
        bool loads;
    };

    // Test names and messages show the case by its name, never as raw bytes.
    [[maybe_unused]] void PrintTo (const FileCase& c, std::ostream* out) { *out << c.name; }

    // Cases built on goodBody alone leave this declaration out, to show the file loads without it.
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // Every case that loads is judged by these two values, so any piece placed into a file must
    // leave both PARAM elements in place.
    const std::string goodBody = "<SVA><PARAM id=\"1\" value=\"42.0\"/><PARAM id=\"2\" value=\"17.5\"/></SVA>\r\n";

    // The piece goes between the two PARAM elements. Both values are then present whatever the
    // piece is, so a rejected file shows up as values that did not change.
    std::string withInside (const std::string& piece)
    {
        return header + "<SVA><PARAM id=\"1\" value=\"42.0\"/>" + piece + "<PARAM id=\"2\" value=\"17.5\"/></SVA>\r\n";
    }

    /** An element with this many distinct attributes inside the good preset. */
    std::string withAttributes (int count)
    {
        // For a count of 2 the element is <X a0="1" a1="1"/>. The numbered names keep every
        // attribute distinct, so only the count can push it past the limit.
        std::string element = "<X";
        for (int i = 0; i < count; ++i)
            element += " a" + std::to_string (i) + "=\"1\"";
        return withInside (element + "/>");
    }

    /** The good preset with elements nested this many levels below its root. */
    std::string nested (int levels)
    {
        // For 2 levels the text ends in <N><N></N></N></SVA>. The root SVA counts as one level,
        // which is why levelsThatFit subtracts one.
        std::string text = header + "<SVA><PARAM id=\"1\" value=\"42.0\"/><PARAM id=\"2\" value=\"17.5\"/>";
        for (int i = 0; i < levels; ++i)
            text += "<N>";
        for (int i = 0; i < levels; ++i)
            text += "</N>";
        return text + "</SVA>";
    }

    // Each instance gets a fresh preset fixture with one FileCase as its parameter.
    class PresetFileBounds : public sva::test::PresetFixture, public ::testing::WithParamInterface<FileCase> {};

    TEST_P (PresetFileBounds, LoadsWhatTheReaderTakesWithinItsBounds)
    {
        const auto& c = GetParam();
        // The file is named "Bounds." plus the manager's extension, so that loadPreset ("Bounds")
        // picks it up; replaceWithData writes the raw bytes, invalid sequences included.
        const auto file = presetsFolder().getChildFile (juce::String ("Bounds.") + manager().getExtension());
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        // The text is taken before the load so a rejected file can be compared with it character
        // for character.
        const auto before = stateAsText();
        manager().loadPreset ("Bounds");

        if (c.loads)
        {
            EXPECT_FLOAT_EQ (parameter ("1"), 42.0f);
            EXPECT_FLOAT_EQ (parameter ("2"), 17.5f);
        }
        else
        {
            EXPECT_EQ (stateAsText(), before);
            // Expecting 0 means parameter 1 must still hold the value the fixture left, since this
            // test never sets it before the load.
            EXPECT_FLOAT_EQ (parameter ("1"), 0.0f);
            EXPECT_NE (manager().getCurrentPreset(), "Bounds");
        }
    }

    // Levels below the root: the root counts as one, so maximumDepth - 1 more fit.
    constexpr int levelsThatFit = MVW::XmlText::maximumDepth - 1;

    // The limit cases come in pairs, one at the bound and one just past it (levelsThatFit and one
    // more, 256 and 257 attributes), so a change to either bound fails one of them.
    INSTANTIATE_TEST_SUITE_P (Table, PresetFileBounds, ::testing::Values (
        FileCase { "AsWritten", header + goodBody, true },
        FileCase { "WithoutDeclaration", goodBody, true },
        FileCase { "InvalidUtf8AtTheEnd", header + goodBody + "\xf0", false },
        FileCase { "Latin1ByteInAValue", withInside ("<X a=\"caf\xe9\"/>"), false },
        FileCase { "ProcessingInstructionThenText", withInside ("<?x?>a"), false },
        FileCase { "ProcessingInstructionThenAnElement", withInside ("<?x?> <Y/>"), true },
        FileCase { "Doctype", "<!DOCTYPE SVA>" + goodBody, false },
        FileCase { "Comment", withInside ("<!-- note -->"), true },
        FileCase { "CData", withInside ("<![CDATA[x]]>"), true },
        FileCase { "HugeExponentKeepsTheValue", withInside ("<PARAM id=\"3\" value=\"1e9999999999\"/>"), true },
        FileCase { "DigitRunOf64KBKeepsTheValue", withInside ("<PARAM id=\"3\" value=\"" + std::string (65536, '9') + "\"/>"), true },
        FileCase { "ValueBeyondAFloatIsClampedAsBefore", withInside ("<PARAM id=\"3\" value=\"1e300\"/>"), true },
        FileCase { "ReferenceToAControlCharacter", withInside ("<X a=\"&#1;\"/>"), true },
        FileCase { "RawControlCharacter", withInside ("<X a=\"\x07\"/>"), true },
        FileCase { "ReferenceToNoCharacter", withInside ("<X a=\"&#0;\"/>"), false },
        FileCase { "ReferenceToASurrogate", withInside ("<X a=\"&#xD800;\"/>"), false },
        FileCase { "UnknownEntity", withInside ("<X a=\"&nbsp;\"/>"), false },
        FileCase { "EndTagThatDoesNotMatch", header + "<SVA><PARAM id=\"1\" value=\"42.0\"></X></SVA>", false },
        FileCase { "NestingAtTheLimit", nested (levelsThatFit), true },
        FileCase { "NestingPastTheLimit", nested (levelsThatFit + 1), false },
        FileCase { "ManyAttributesWithinTheLimit", withAttributes (256), true },
        FileCase { "MoreAttributesThanAnyElementHas", withAttributes (257), false },
        FileCase { "TextAfterTheRootIsNotRead", header + goodBody + "<SVA/>", true }),
        [] (const ::testing::TestParamInfo<FileCase>& info) { return std::string (info.param.name); });
} // namespace
