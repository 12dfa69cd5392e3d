// The Linux side of platform/Folders.h: XDG folders. The Windows side is platform/win/Folders.cpp.
#if ! defined (_WIN32)

#include "platform/Folders.h"
#include "platform/Environment.h"
#include "platform/TextEncoding.h"

#include "platform/BoundedFile.h"

#include <string_view>

#include <pwd.h>
#include <unistd.h>

namespace sva::platform
{

namespace
{
    // Whether a path has a "." or ".." part. Such a name is never what the system hands out, and a reader
    // that folds the parts away can turn "/../~" into "~", which it expands from $HOME again, without end.
    bool hasDotPart (const std::string& value)
    {
        std::size_t start = 0;
        while (start <= value.size())
        {
            auto end = value.find ('/', start);
            if (end == std::string::npos)
                end = value.size();

            const auto part = value.substr (start, end - start);
            if (part == "." || part == "..")
                return true;
            start = end + 1;
        }
        return false;
    }

    // A folder name that is not UTF-8 text (a name saved in a legacy 8-bit encoding, a damaged file) counts
    // as no name at all: the callers fall back to the next source, and no text reader ever sees the bytes.
    bool isUsableFolderName (const std::string& value)
    {
        return ! value.empty() && isValidUtf8 (value) && ! hasDotPart (value);
    }

    // XDG says relative values are invalid and must be ignored.
    std::string absoluteXdgFolder (const char* variable)
    {
        const auto value = getEnvironmentVariable (variable);
        return (value.has_value() && isUsableFolderName (*value) && (*value)[0] == '/') ? *value : std::string();
    }

    std::string childOfHome (const char* relativePath)
    {
        const auto home = homeFolder();
        return home.empty() ? std::string() : home + "/" + relativePath;
    }

    // The XDG_DOCUMENTS_DIR line of user-dirs.dirs, e.g. XDG_DOCUMENTS_DIR="$HOME/Dokumente". Its value is
    // either "$HOME/..." or an absolute path; anything else is ignored.
    std::string documentsFolderFromUserDirsFile()
    {
        const auto configFolder = roamingAppDataFolder();
        if (configFolder.empty())
            return {};

        // The file holds a few short lines. Only its first bytes are read, and only if it is a regular file:
        // a FIFO would block, a device or a growing file would never end.
        constexpr std::size_t maximumBytesRead = 64 * 1024;
        std::string bytes;
        if (! readRegularFileStart (configFolder + "/user-dirs.dirs", maximumBytesRead, bytes))
            return {};

        // Whole lines only: a line cut off by the limit could name a truncated folder. The last line of a
        // file read to its end counts without a line break.
        if (bytes.size() < maximumBytesRead)
            bytes.push_back ('\n');

        const std::string key = "XDG_DOCUMENTS_DIR=";
        std::size_t lineStart = 0;

        for (auto lineEnd = bytes.find ('\n'); lineEnd != std::string::npos; lineStart = lineEnd + 1, lineEnd = bytes.find ('\n', lineStart))
        {
            const std::string_view line (bytes.data() + lineStart, lineEnd - lineStart);

            const auto start = line.find_first_not_of (" \t");
            if (start == std::string_view::npos || line.compare (start, key.size(), key) != 0)
                continue;

            std::string value (line.substr (start + key.size()));
            while (! value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
                value.pop_back();

            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr (1, value.size() - 2);

            if (value.rfind ("$HOME", 0) == 0)
            {
                const auto home = homeFolder();
                if (home.empty())
                    return {};
                value = home + value.substr (5);
            }

            return (isUsableFolderName (value) && value[0] == '/') ? value : std::string();
        }

        return {};
    }
} // namespace

std::string homeFolder()
{
    if (const auto home = getEnvironmentVariable ("HOME"); home.has_value() && isUsableFolderName (*home))
        return *home;

    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr
                                                  && isUsableFolderName (entry->pw_dir))
        return entry->pw_dir;

    return {};
}

std::string roamingAppDataFolder()
{
    if (auto folder = absoluteXdgFolder ("XDG_CONFIG_HOME"); ! folder.empty())
        return folder;

    return childOfHome (".config");
}

std::string localAppDataFolder()
{
    if (auto folder = absoluteXdgFolder ("XDG_DATA_HOME"); ! folder.empty())
        return folder;

    return childOfHome (".local/share");
}

std::string documentsFolder()
{
    if (auto folder = absoluteXdgFolder ("XDG_DOCUMENTS_DIR"); ! folder.empty())
        return folder;

    if (auto folder = documentsFolderFromUserDirsFile(); ! folder.empty())
        return folder;

    return childOfHome ("Documents");
}

std::string appendPath (const std::string& base, const std::string& child)
{
    if (base.empty())
        return child;

    const bool baseEnds = base.back() == '/';
    const bool childStarts = ! child.empty() && child.front() == '/';
    if (baseEnds && childStarts)
        return base + child.substr (1);

    return (baseEnds || childStarts) ? base + child : base + "/" + child;
}

} // namespace sva::platform

#endif
