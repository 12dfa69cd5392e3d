// The Windows side of platform/Folders.h: the shell's folders.
#include "platform/Folders.h"

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

namespace sva::platform
{

namespace
{
    std::string utf8FromWide (const wchar_t* text)
    {
        const int size = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (size <= 1)
            return {};

        std::string utf8 (static_cast<size_t> (size), '\0');
        WideCharToMultiByte (CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
        utf8.resize (static_cast<size_t> (size - 1));
        return utf8;
    }

    // The ANSI shell calls answer in the system's code page; everything this layer hands out is UTF-8.
    std::string utf8FromAnsi (const char* text)
    {
        const int size = MultiByteToWideChar (CP_ACP, 0, text, -1, nullptr, 0);
        if (size <= 1)
            return {};

        std::wstring wide (static_cast<size_t> (size), L'\0');
        MultiByteToWideChar (CP_ACP, 0, text, -1, wide.data(), size);
        return utf8FromWide (wide.c_str());
    }

    /** SHGetSpecialFolderPathW without an owner window and without creating the folder. */
    std::string specialFolder (int csidl)
    {
        wchar_t path[MAX_PATH] = {};
        if (! SHGetSpecialFolderPathW (nullptr, path, csidl, FALSE))
            return {};

        return utf8FromWide (path);
    }
} // namespace

std::string homeFolder()
{
    return specialFolder (CSIDL_PROFILE);
}

std::string roamingAppDataFolder()
{
    return specialFolder (CSIDL_APPDATA);
}

std::string localAppDataFolder()
{
    // The diagnostic log's folder: the ANSI call, no owner window, no access token, flags 0.
    char path[MAX_PATH] = {};
    if (FAILED (SHGetFolderPathA (nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path)))
        return {};

    return utf8FromAnsi (path);
}

std::string documentsFolder()
{
    return specialFolder (CSIDL_PERSONAL);
}

std::string appendPath (const std::string& base, const std::string& child)
{
    // PathAppendA puts exactly one backslash between the parts and refuses results beyond MAX_PATH. It only
    // looks for backslashes, and a backslash byte never occurs inside a UTF-8 sequence.
    if (base.size() >= MAX_PATH || child.size() >= MAX_PATH)
        return {};

    char path[MAX_PATH] = {};
    base.copy (path, base.size());
    if (! PathAppendA (path, child.c_str()))
        return {};

    return path;
}

} // namespace sva::platform
