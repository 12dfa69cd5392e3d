#pragma once

#include <string>

namespace sva::platform
{

/** The user's home folder, or an empty string when it cannot be determined. */
std::string homeFolder();

/** The user's roaming application-data folder (Linux: $XDG_CONFIG_HOME, else ~/.config; Windows: the shell's
    CSIDL_APPDATA).
    Empty when it cannot be determined. */
std::string roamingAppDataFolder();

/** The user's local application-data folder (Linux: $XDG_DATA_HOME, else ~/.local/share; Windows: the
    shell's CSIDL_LOCAL_APPDATA).
    Empty when it cannot be determined. */
std::string localAppDataFolder();

/** The user's Documents folder. Linux: $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR line of
    user-dirs.dirs in the user's configuration folder, else ~/Documents. Windows: the shell's personal
    folder. Empty when it cannot be determined. */
std::string documentsFolder();

/** base + separator + child, with exactly one separator between them (Windows: PathAppendA, which also
    resolves "." and ".." parts). Empty when the result would be too long for the system (Windows: MAX_PATH). */
std::string appendPath (const std::string& base, const std::string& child);

} // namespace sva::platform
