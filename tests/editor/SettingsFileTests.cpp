// An editor-settings file the framework cannot read safely is the user's all the same: the window opens at
// scale 1 and the file stays as it was, byte for byte. Any file the framework reads safely is read, in any
// form it or a text editor wrote, and then kept up to date.
#include "tests/editor/EditorFixture.h"

#include <string>

#if ! defined (_WIN32)
 #include <sys/stat.h>
#endif

using sva::test::EditorFixture;

namespace
{
    struct SettingsCase
    {
        const char* name;
        std::string bytes;
        int openingWidth; // 1140 is scale 1
        bool refused = false;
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

    TEST_P (SettingsFileBounds, RefusedFilesStayAsTheyAreAndOthersAreKeptUpToDate)
    {
        const auto& c = GetParam();
        ASSERT_TRUE (settingsFile().replaceWithData (c.bytes.data(), c.bytes.size()));

        auto& window = openWindow();
        EXPECT_EQ (window.getWidth(), c.openingWidth);
        {
            const sva::test::UserResizes userDragsTheFrame;
            window.setSize (1710, 369);
        }
        closeWindow();

        if (c.refused)
        {
            juce::MemoryBlock after;
            ASSERT_TRUE (settingsFile().loadFileAsData (after));
            EXPECT_TRUE (after == juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
        }
        else
        {
            // The file is one the editor reads back at the scale it was left at.
            ASSERT_TRUE (settingsFile().existsAsFile());
            EXPECT_DOUBLE_EQ (scaleOnDisk().getDoubleValue(), 1.5);
        }
    }

    const std::string withValue (const std::string& value)
    {
        return "<PROPERTIES><VALUE name=\"scaleFactor\" val=\"" + value + "\"/></PROPERTIES>";
    }

    INSTANTIATE_TEST_SUITE_P (Table, SettingsFileBounds, ::testing::Values (
        SettingsCase { "SoundXml", goodXml, 2280 },
        SettingsCase { "SoundBinary", binaryFile (1, scaleEntry), 2280 },
        SettingsCase { "ByteOrderMark", "\xef\xbb\xbf" + goodXml, 2280 },
        SettingsCase { "Comment", "<!-- mine -->\r\n" + withValue ("2.0"), 2280 },
        SettingsCase { "AnotherApplicationsKeyWithATab", "<PROPERTIES><VALUE name=\"other\" val=\"a\tb&#9;c\"/>"
                                                        "<VALUE name=\"scaleFactor\" val=\"2.0\"/></PROPERTIES>", 2280 },
        SettingsCase { "ProcessingInstructionInsideTheRoot", "<PROPERTIES><?x?><VALUE name=\"scaleFactor\" val=\"2.0\"/></PROPERTIES>", 2280 },
        SettingsCase { "ProcessingInstructionThenText", "<PROPERTIES><?x?>a</PROPERTIES>", 1140, true },
        SettingsCase { "HugeExponent", withValue ("1e9999999999"), 1140 },
        SettingsCase { "DigitRunOf64KB", withValue (std::string (60000, '9')), 1140 },
        SettingsCase { "Empty", "", 1140 },
        SettingsCase { "InvalidUtf8AtTheEnd", goodXml + "\xc3", 1140, true },
        SettingsCase { "BinaryCountWithTheSignBitSet", binaryFile (0x80000000u, scaleEntry), 1140, true },
        SettingsCase { "BinaryCountPastTheEntries", binaryFile (2, scaleEntry), 1140, true },
        SettingsCase { "BinaryValueNotUtf8", binaryFile (1, std::string ("scaleFactor\0" "2\xff\0", 14)), 1140, true },
        SettingsCase { "Doctype", "<!DOCTYPE PROPERTIES>" + withValue ("2.0"), 1140, true },
        SettingsCase { "OtherRootElement", "<SVA/>", 1140, true }),
        [] (const ::testing::TestParamInfo<SettingsCase>& info) { return std::string (info.param.name); });
#if ! defined (_WIN32)
    // A FIFO in the file's place would block the framework's reader for good: the window opens at once, at
    // scale 1, and the FIFO stays.
    TEST_F (EditorFixture, AFifoInPlaceOfTheSettingsFileIsNeitherReadNorReplaced)
    {
        settingsFile().deleteFile();
        ASSERT_EQ (::mkfifo (settingsFile().getFullPathName().toRawUTF8(), 0600), 0);

        auto& window = openWindow();
        EXPECT_EQ (window.getWidth(), 1140);
        window.setSize (1710, 369);
        closeWindow();

        struct stat info {};
        ASSERT_EQ (::stat (settingsFile().getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_TRUE (S_ISFIFO (info.st_mode));
        settingsFile().deleteFile();
    }
#endif
} // namespace
