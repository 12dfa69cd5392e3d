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

#endif
