// The Linux lookup of the Documents folder (XDG). On Windows it is the shell's personal folder, which
// tests/processor/PlatformTests.cpp checks.
#if ! defined (_WIN32)

#include "platform/Folders.h"
#include "plugin/presets/PresetManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>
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

// Whatever stands in the place of user-dirs.dirs, the lookup reads at most its first bytes and never waits:
// a FIFO (which would block for good), a device that never ends, a line far longer than any folder name.
struct UserDirsCase
{
    const char* name;
    std::function<void (const std::string& path)> make;
    std::string expected; // "$HOME" stands for the test's home folder
};

[[maybe_unused]] void PrintTo (const UserDirsCase& c, std::ostream* out) { *out << c.name; }

class UnusualUserDirs : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P (UnusualUserDirs, LookupReturnsAtOnceWithTheFallback)
{
    const auto& c = GetParam();
    const std::string path = std::string (std::getenv ("XDG_CONFIG_HOME")) + "/user-dirs.dirs";
    std::system (("mkdir -p '" + std::string (std::getenv ("XDG_CONFIG_HOME")) + "'").c_str());
    removeUserDirs();
    c.make (path);
    ScopedEnvironment documents ("XDG_DOCUMENTS_DIR", std::nullopt);

    // A lookup that hangs must fail the test, not block it: it runs on its own thread, which is left behind
    // should it never return.
    auto result = std::make_shared<std::promise<std::string>>();
    auto answer = result->get_future();
    std::thread ([result] { result->set_value (sva::platform::documentsFolder()); }).detach();
    ASSERT_EQ (answer.wait_for (std::chrono::seconds (20)), std::future_status::ready) << "the lookup blocked";

    auto expected = c.expected;
    if (expected.rfind ("$HOME", 0) == 0)
        expected = home() + expected.substr (5);
    EXPECT_EQ (answer.get(), expected);

    removeUserDirs();
}

INSTANTIATE_TEST_SUITE_P (Table, UnusualUserDirs, ::testing::Values (
    UserDirsCase { "Fifo", [] (const std::string& path) { ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0); }, "$HOME/Documents" },
    UserDirsCase { "LinkToDevZero", [] (const std::string& path) { ASSERT_EQ (::symlink ("/dev/zero", path.c_str()), 0); }, "$HOME/Documents" },
    UserDirsCase { "Folder", [] (const std::string& path) { ASSERT_EQ (::mkdir (path.c_str(), 0700), 0); }, "$HOME/Documents" },
    UserDirsCase { "LongLineBeforeTheKey", [] (const std::string& path)
                   {
                       std::ofstream out (path);
                       out << "# " << std::string (20 * 1024 * 1024, 'x') << "\nXDG_DOCUMENTS_DIR=\"/far/away\"\n";
                   }, "$HOME/Documents" },
    UserDirsCase { "KeyWithoutALineBreakAtTheEnd", [] (const std::string& path)
                   {
                       std::ofstream (path) << "XDG_DOCUMENTS_DIR=\"/data/papers\"";
                   }, "/data/papers" }),
    [] (const ::testing::TestParamInfo<UserDirsCase>& info) { return std::string (info.param.name); });

#endif
