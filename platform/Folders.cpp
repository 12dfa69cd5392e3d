#include "platform/Folders.h"
#include "platform/Environment.h"

#if ! defined (_WIN32)
 #include <pwd.h>
 #include <unistd.h>
#endif

namespace sva::platform
{

namespace
{
    // XDG says relative values are invalid and must be ignored.
    std::string absoluteXdgFolder (const char* variable)
    {
        const auto value = getEnvironmentVariable (variable);
        return (value.has_value() && ! value->empty() && (*value)[0] == '/') ? *value : std::string();
    }

    std::string childOfHome (const char* relativePath)
    {
        const auto home = homeFolder();
        return home.empty() ? std::string() : home + "/" + relativePath;
    }
} // namespace

std::string homeFolder()
{
    if (const auto home = getEnvironmentVariable ("HOME"); home.has_value() && ! home->empty())
        return *home;

#if ! defined (_WIN32)
    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
#endif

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

} // namespace sva::platform
