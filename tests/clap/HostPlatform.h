#pragma once

#include <set>
#include <string>
#include <vector>

namespace sva::test::clap
{

// What a host does differently per platform: loading the library (dlopen on Linux, LoadLibraryW on
// Windows), reading its exports, and counting the process's threads. HostPlatformPosix.cpp and
// HostPlatformWin32.cpp implement these; HostPlatform.cpp builds the thread checks on the name list.

/** True where the plug-in runs its message loop through the host's descriptors (posix-fd-support) or
    timers; on Windows the host's message pump carries it and the plug-in offers neither extension. */
#if defined(_WIN32)
inline constexpr bool pluginLoopNeedsHostSupport = false;
#else
inline constexpr bool pluginLoopNeedsHostSupport = true;
#endif

/** Loads a shared library; null on failure, with the reason in error. */
void* openLibrary (const std::string& path, std::string& error);
/** An exported symbol of a library openLibrary returned, or null. */
void* librarySymbol (void* handle, const char* name);
void closeLibrary (void* handle);
/** Whether the library at this path is in the process now (never loads it). */
bool libraryIsLoaded (const std::string& path);

/** The names the library file exports, read from the file itself. */
std::set<std::string> exportedSymbols (const std::string& path);

/** The names of this process's threads right now (platform file). */
std::vector<std::string> threadNameList();

/** Threads of this process right now. */
int countThreads();
/** Their names, for messages. */
std::string threadNames();
/** Whether a thread whose name starts with the given text exists. */
bool threadNamed (const std::string& namePrefix);

} // namespace sva::test::clap
