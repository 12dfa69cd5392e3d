#pragma once

// Environment variables and the user folders the harness prepared, the same way on Linux and Windows.

#include <cstdlib>
#include <string>

namespace sva::test
{

/** Sets an environment variable for this process. On Windows an empty value removes the variable, as the
    C runtime's environment cannot hold an empty one. */
inline void setEnvironment (const char* name, const char* value)
{
   #if defined (_WIN32)
    _putenv_s (name, value);
   #else
    setenv (name, value, 1);
   #endif
}

inline void unsetEnvironment (const char* name)
{
   #if defined (_WIN32)
    _putenv_s (name, "");
   #else
    unsetenv (name);
   #endif
}

inline std::string environmentOrEmpty (const char* name)
{
    const char* value = std::getenv (name);
    return value != nullptr ? value : "";
}

/** True in the Windows test run under Wine (scripts/windows-test.sh says so), where a few behaviours of
    the emulation differ from Windows itself. */
inline bool runningUnderWine()
{
    return environmentOrEmpty ("SVA_UNDER_WINE") == "1";
}

/** The folders the platform layer should report inside a test process. Linux: the XDG folders the test main
    points at a temporary home. Windows: the shell folders, as the system also names them in APPDATA,
    LOCALAPPDATA and USERPROFILE (the runner gives every test process a fresh profile). */
inline std::string expectedRoamingAppDataFolder()
{
   #if defined (_WIN32)
    return environmentOrEmpty ("APPDATA");
   #else
    return environmentOrEmpty ("XDG_CONFIG_HOME");
   #endif
}

inline std::string expectedLocalAppDataFolder()
{
   #if defined (_WIN32)
    return environmentOrEmpty ("LOCALAPPDATA");
   #else
    return environmentOrEmpty ("XDG_DATA_HOME");
   #endif
}

inline std::string expectedDocumentsFolder()
{
   #if defined (_WIN32)
    return environmentOrEmpty ("USERPROFILE") + "\\Documents";
   #else
    return environmentOrEmpty ("XDG_DOCUMENTS_DIR");
   #endif
}

} // namespace sva::test
