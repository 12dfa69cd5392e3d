#pragma once

#include <string>

namespace sva::platform
{

/** The user's home folder, or an empty string when it cannot be determined. */
std::string homeFolder();

/** The user's roaming application-data folder (Linux: $XDG_CONFIG_HOME, else ~/.config).
    Empty when it cannot be determined. */
std::string roamingAppDataFolder();

/** The user's local application-data folder (Linux: $XDG_DATA_HOME, else ~/.local/share).
    Empty when it cannot be determined. */
std::string localAppDataFolder();

/** The user's Documents folder. Linux: $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of
    user-dirs.dirs in the user's configuration folder, else ~/Documents. Windows: the shell's personal
    folder. Empty when it cannot be determined. */
std::string documentsFolder();

} // namespace sva::platform
