// The Linux side of platform/Trash.h. The Windows side is platform/win/Trash.cpp.
#if ! defined (_WIN32)

#include "platform/Trash.h"
#include "platform/Folders.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sva::platform
{

namespace
{
    // The record's Path is a URL path: every byte outside the unreserved characters and '/' as %XX.
    std::string percentEncoded (const std::string& path)
    {
        static const char* const hex = "0123456789ABCDEF";
        std::string encoded;

        for (const unsigned char c : path)
        {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '-' || c == '_' || c == '.' || c == '~' || c == '/')
            {
                encoded += static_cast<char> (c);
            }
            else
            {
                encoded += '%';
                encoded += hex[c >> 4];
                encoded += hex[c & 15];
            }
        }

        return encoded;
    }

    std::string localTimeText()
    {
        const auto now = std::time (nullptr);
        std::tm local {};
        localtime_r (&now, &local);
        char text[32] = {};
        std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%S", &local);
        return text;
    }

    bool makeFolder (const std::string& path)
    {
        return ::mkdir (path.c_str(), 0700) == 0 || errno == EEXIST;
    }

    // Creating the record with O_EXCL reserves the name: two processes trashing files of one name at
    // once get different names.
    bool reserveRecord (const std::string& recordPath, const std::string& originalPath)
    {
        const int fd = ::open (recordPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return false;

        const auto text = "[Trash Info]\nPath=" + percentEncoded (originalPath) + "\nDeletionDate=" + localTimeText() + "\n";
        const bool written = ::write (fd, text.data(), text.size()) == static_cast<ssize_t> (text.size());
        const bool closed = ::close (fd) == 0;

        if (written && closed)
            return true;

        ::unlink (recordPath.c_str());
        return false;
    }

    bool moveFile (const std::string& from, const std::string& to)
    {
        if (::rename (from.c_str(), to.c_str()) == 0)
            return true;

        if (errno != EXDEV)
            return false;

        // Another file system: a copy, and the original goes only once the copy is complete.
        std::error_code error;
        std::filesystem::copy_file (from, to, std::filesystem::copy_options::none, error);
        if (error)
        {
            std::filesystem::remove (to, error);
            return false;
        }

        if (::unlink (from.c_str()) == 0)
            return true;

        std::filesystem::remove (to, error);
        return false;
    }
} // namespace

bool moveToTrash (const std::string& path)
{
    struct stat info {};
    if (path.empty() || path[0] != '/' || ::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    const auto dataFolder = localAppDataFolder();
    if (dataFolder.empty())
        return false;

    const auto trash = dataFolder + "/Trash";
    const auto files = trash + "/files";
    const auto records = trash + "/info";

    std::error_code error;
    std::filesystem::create_directories (dataFolder, error);
    if (! makeFolder (trash) || ! makeFolder (files) || ! makeFolder (records))
        return false;

    const auto name = std::filesystem::path (path).filename().string();
    const auto dot = name.rfind ('.');
    const auto stem = (dot == std::string::npos || dot == 0) ? name : name.substr (0, dot);
    const auto extension = (dot == std::string::npos || dot == 0) ? std::string() : name.substr (dot);

    // "Hall.fxb", then "Hall 2.fxb", "Hall 3.fxb"... whichever is free in the trash. Bounded: a trash that
    // holds a thousand files of one name takes no more.
    for (int attempt = 1; attempt <= 1000; ++attempt)
    {
        const auto trashedName = attempt == 1 ? name : stem + " " + std::to_string (attempt) + extension;
        const auto target = files + "/" + trashedName;
        const auto record = records + "/" + trashedName + ".trashinfo";

        struct stat existing {};
        if (::lstat (target.c_str(), &existing) == 0)
            continue;

        if (! reserveRecord (record, path))
        {
            if (errno == EEXIST)
                continue;
            return false;
        }

        if (::lstat (target.c_str(), &existing) == 0)
        {
            ::unlink (record.c_str());
            continue;
        }

        if (moveFile (path, target))
            return true;

        ::unlink (record.c_str());
        return false;
    }

    return false;
}

} // namespace sva::platform

#endif
