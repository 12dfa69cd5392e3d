// A damaged editor-settings file counts as no file: the window opens at scale 1 and the next save replaces
// the file with a sound one. A sound file in any form the framework writes is still read.
#include "tests/editor/EditorFixture.h"

#include <string>

using sva::test::EditorFixture;

namespace
{
    struct SettingsCase
    {
        const char* name;
        std::string bytes;
        int openingWidth; // 1140 is scale 1
    };

    // Test names and messages show the case by its name, never as raw bytes.
    [[maybe_unused]] void PrintTo (const SettingsCase& c, std::ostream* out) { *out << c.name; }

    const std::string goodXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                "  <VALUE name=\"scaleFactor\" val=\"2.0\"/>\n</PROPERTIES>\n";

    std::string binaryFile (juce::uint32 count, const std::string& entries)
    {
        std::string bytes = "PROP";
        for (int i = 0; i < 4; ++i)
            bytes.push_back (static_cast<char> ((count >> (8 * i)) & 0xffu));
        return bytes + entries;
    }

    const std::string scaleEntry ("scaleFactor\0" "2.0\0", 16);

    class SettingsFileBounds : public EditorFixture, public ::testing::WithParamInterface<SettingsCase> {};

    TEST_P (SettingsFileBounds, DamagedFilesOpenAtScaleOneAndAreReplaced)
    {
        const auto& c = GetParam();
        ASSERT_TRUE (settingsFile().replaceWithData (c.bytes.data(), c.bytes.size()));

        auto& window = openWindow();
        EXPECT_EQ (window.getWidth(), c.openingWidth);
        closeWindow();

        // Whatever was there, the file is now one the editor reads back at the scale it opened at.
        ASSERT_TRUE (settingsFile().existsAsFile());
        EXPECT_DOUBLE_EQ (scaleOnDisk().getDoubleValue(), c.openingWidth / 1140.0);
    }

    INSTANTIATE_TEST_SUITE_P (Table, SettingsFileBounds, ::testing::Values (
        SettingsCase { "SoundXml", goodXml, 2280 },
        SettingsCase { "SoundBinary", binaryFile (1, scaleEntry), 2280 },
        SettingsCase { "InvalidUtf8AtTheEnd", goodXml + "\xc3", 1140 },
        SettingsCase { "ProcessingInstructionInsideTheRoot", "<PROPERTIES><?x?>a</PROPERTIES>", 1140 },
        SettingsCase { "HugeExponent", "<PROPERTIES><VALUE name=\"scaleFactor\" val=\"1e9999999999\"/></PROPERTIES>", 1140 },
        SettingsCase { "DigitRunOf64KB", "<PROPERTIES><VALUE name=\"scaleFactor\" val=\"" + std::string (60000, '9') + "\"/></PROPERTIES>", 1140 },
        SettingsCase { "BinaryCountWithTheSignBitSet", binaryFile (0x80000000u, scaleEntry), 1140 },
        SettingsCase { "BinaryCountPastTheEntries", binaryFile (2, scaleEntry), 1140 },
        SettingsCase { "BinaryValueNotUtf8", binaryFile (1, std::string ("scaleFactor\0" "2\xff\0", 14)), 1140 },
        SettingsCase { "OtherRootElement", "<SVA/>", 1140 },
        SettingsCase { "Empty", "", 1140 }),
        [] (const ::testing::TestParamInfo<SettingsCase>& info) { return std::string (info.param.name); });
} // namespace
