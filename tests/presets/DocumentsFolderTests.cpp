// The Linux lookup of the Documents folder (XDG). On Windows it is the shell's personal folder, which
// tests/processor/PlatformTests.cpp checks.
#if ! defined (_WIN32)

#include "platform/Folders.h"
#include "plugin/presets/PresetManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace
{
    // Sets or clears an environment variable for one scope.
    class ScopedEnvironment
    {
    public:
        ScopedEnvironment (const char* variableName, std::optional<std::string> value) : name (variableName)
        {
            if (const char* old = std::getenv (name))
                previous = old;

            if (value.has_value())
                setenv (name, value->c_str(), 1);
            else
                unsetenv (name);
        }

        ~ScopedEnvironment()
        {
            if (previous.has_value())
                setenv (name, previous->c_str(), 1);
            else
                unsetenv (name);
        }

    private:
        const char* name;
        std::optional<std::string> previous;
    };

    std::string home() { return std::getenv ("HOME"); }

    void writeUserDirs (const std::string& contents)
    {
        const std::string folder = std::getenv ("XDG_CONFIG_HOME");
        std::system (("mkdir -p '" + folder + "'").c_str());
        std::ofstream (folder + "/user-dirs.dirs") << contents;
    }

    void removeUserDirs() { std::remove ((std::string (std::getenv ("XDG_CONFIG_HOME")) + "/user-dirs.dirs").c_str()); }
} // namespace

TEST (DocumentsFolder, EnvironmentVariableComesFirst)
{
    writeUserDirs ("XDG_DOCUMENTS_DIR=\"$HOME/FromFile\"\n");
    ScopedEnvironment documents ("XDG_DOCUMENTS_DIR", "/srv/docs");
    EXPECT_EQ (sva::platform::documentsFolder(), "/srv/docs");
    removeUserDirs();
}

TEST (DocumentsFolder, UserDirsFileIsReadWhenTheVariableIsMissingOrRelative)
{
    struct Case { const char* fileContents; std::optional<std::string> variable; std::string expected; };
    const Case cases[] = {
        { "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", std::nullopt, home() + "/Dokumente" },
        { "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"/data/papers\"\r\n", std::nullopt, "/data/papers" },
        { "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", std::string ("relative/docs"), home() + "/Dokumente" },
        { "XDG_DOCUMENTS_DIR=\"relative\"\n", std::nullopt, home() + "/Documents" },
        { "#XDG_DOCUMENTS_DIR=\"/commented/out\"\n", std::nullopt, home() + "/Documents" },
        { "", std::nullopt, home() + "/Documents" },
    };

    for (const auto& c : cases)
    {
        writeUserDirs (c.fileContents);
        ScopedEnvironment documents ("XDG_DOCUMENTS_DIR", c.variable);
        EXPECT_EQ (sva::platform::documentsFolder(), c.expected) << c.fileContents;
    }

    removeUserDirs();
}

TEST (DocumentsFolder, WithoutAnyHintItIsDocumentsInTheHomeFolder)
{
    removeUserDirs();
    ScopedEnvironment documents ("XDG_DOCUMENTS_DIR", std::nullopt);
    EXPECT_EQ (sva::platform::documentsFolder(), home() + "/Documents");
}

TEST (PresetBaseFolder, FallsBackToTheHomeFolderAndNeverToAnEmptyBase)
{
    struct Case { std::string documents, home, expected; };
    const Case cases[] = {
        { "/home/u/Documents", "/home/u", "/home/u/Documents" },
        { "", "/home/u", "/home/u" },
        { "relative/Documents", "/home/u", "/home/u" },
        { "", "", "" },
        { "", "relative-home", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Service::PresetManager::baseFolderFrom (c.documents, c.home).getFullPathName().toStdString(), c.expected)
            << "documents '" << c.documents << "', home '" << c.home << "'";
}

// A folder name in a legacy 8-bit encoding (or any bytes that are not UTF-8), or one with "." or ".."
// parts, is no folder name: the next source is used, exactly as if the bad one were missing.
struct BadFolderCase
{
    const char* name;
    std::optional<std::string> home, documentsVariable;
    const char* userDirs;
    std::string expectedDocuments; // "$HOME" stands for the test's home folder
    bool homeKept;                  // homeFolder() is the HOME given, else the account's folder
};

// Test names and messages show the case by its name, never as raw bytes.
[[maybe_unused]] void PrintTo (const BadFolderCase& c, std::ostream* out) { *out << c.name; }

class NonUtf8FolderSetting : public ::testing::TestWithParam<BadFolderCase> {};

TEST_P (NonUtf8FolderSetting, CountsAsAbsentAndTheFallbackIsUsed)
{
    const auto& c = GetParam();
    const auto testHome = home();
    writeUserDirs (c.userDirs);
    ScopedEnvironment homeVariable ("HOME", c.home.has_value() ? c.home : std::optional<std::string> (testHome));
    ScopedEnvironment documents ("XDG_DOCUMENTS_DIR", c.documentsVariable);

    auto expected = c.expectedDocuments;
    if (expected.rfind ("$HOME", 0) == 0)
        expected = testHome + expected.substr (5);

    const auto documentsFolder = sva::platform::documentsFolder();
    const auto homeFolder = sva::platform::homeFolder();

    if (c.homeKept)
    {
        EXPECT_EQ (documentsFolder, expected);
    }
    EXPECT_EQ (homeFolder == (c.home.has_value() ? *c.home : testHome), c.homeKept);

    // What the preset manager makes of it is a real folder name, never the bad bytes.
    const auto base = Service::PresetManager::baseFolderFrom (documentsFolder, homeFolder);
    EXPECT_FALSE (base.getFullPathName().containsChar (static_cast<juce::juce_wchar> (0xff)));
    if (c.homeKept)
    {
        EXPECT_EQ (base.getFullPathName().toStdString(), expected);
    }

    removeUserDirs();
}

INSTANTIATE_TEST_SUITE_P (Table, NonUtf8FolderSetting, ::testing::Values (
    BadFolderCase { "UserDirsLineWithLatin1Bytes", std::nullopt, std::nullopt,
                    "XDG_DOCUMENTS_DIR=\"/s\xff\xe0{{{dos\"\n", "$HOME/Documents", true },
    BadFolderCase { "UserDirsLineThatMadeFileLoop", std::nullopt, std::nullopt,
                    "XDG_DOCUMENTS_DIR=/\xff" "123//\n", "$HOME/Documents", true },
    BadFolderCase { "DocumentsVariableNotUtf8", std::nullopt, std::string ("/srv/d\xe9p\xf4t"),
                    "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "$HOME/Dokumente", true },
    BadFolderCase { "TruncatedSequenceAtTheEnd", std::nullopt, std::string ("/srv/docs\xc3"),
                    "", "$HOME/Documents", true },
    BadFolderCase { "HomeNotUtf8", std::string ("/home/j\xfcrgen"), std::nullopt, "", "", false },
    BadFolderCase { "HomeThatFoldsIntoATilde", std::string ("/../~"), std::nullopt, "", "", false },
    BadFolderCase { "DocumentsWithADotDotPart", std::nullopt, std::string ("/srv/../docs"), "", "$HOME/Documents", true },
    BadFolderCase { "ValidUtf8IsKept", std::nullopt, std::string ("/srv/D\xc3\xb6kumente"),
                    "", "/srv/D\xc3\xb6kumente", true }),
    [] (const ::testing::TestParamInfo<BadFolderCase>& info) { return std::string (info.param.name); });

TEST (PresetBaseFolder, BytesThatAreNotUtf8AndDotPartsAreNoFolder)
{
    EXPECT_EQ (Service::PresetManager::baseFolderFrom ("/s\xff\xe0{{{dos", "/home/u").getFullPathName(), "/home/u");
    EXPECT_EQ (Service::PresetManager::baseFolderFrom ("/\xff" "123//", "/home/\xfe"), juce::File());
    EXPECT_EQ (Service::PresetManager::baseFolderFrom ("/../~/Documents", "/home/u").getFullPathName(), "/home/u");
}

#endif
