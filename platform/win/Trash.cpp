// The Windows side of platform/Trash.h: the shell's recycle bin.
#include "platform/Trash.h"

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace sva::platform
{

bool moveToTrash (const std::string& path)
{
    if (path.empty())
        return false;

    const int size = MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (size <= 1)
        return false;

    // The shell takes a list of names, each ending in a zero, the list ending in one more.
    std::vector<wchar_t> names (static_cast<size_t> (size) + 1, L'\0');
    MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, names.data(), size);

    const DWORD attributes = GetFileAttributesW (names.data());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;

    SHFILEOPSTRUCTW operation {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = names.data();
    // FOF_ALLOWUNDO sends it to the recycle bin. Where there is none (some network drives), the shell
    // would delete for good without a word; FOF_WANTNUKEWARNING makes it ask first.
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_SILENT | FOF_NOERRORUI;

    if (SHFileOperationW (&operation) != 0 || operation.fAnyOperationsAborted)
        return false;

    return GetFileAttributesW (names.data()) == INVALID_FILE_ATTRIBUTES;
}

} // namespace sva::platform
