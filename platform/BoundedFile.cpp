/*
 * Reads regular files under a byte limit: on Windows through std::filesystem and an ifstream,
 * elsewhere through a non-blocking open, fstat and plain reads. Both readers go through readUpTo,
 * which reads 64 KiB chunks until it holds more than the limit or reaches the end, then trims to
 * the limit and reports whether it cut anything. readRegularFile treats a cut as failure, while
 * readRegularFileStart keeps the head. The two checks at the end only look the path up and never
 * open it.
 */
#include "platform/BoundedFile.h"

#if defined (_WIN32)
 #include <filesystem>
 #include <fstream>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace sva::platform
{

namespace
{
    /** Up to limit bytes of the file; tooLong tells whether it held more. */
    bool readUpTo (const std::string& utf8Path, std::size_t limit, std::string& bytes, bool& tooLong)
    {
        bytes.clear();
        tooLong = false;

       #if defined (_WIN32)
        std::error_code error;
        const auto path = std::filesystem::u8path (utf8Path);
        if (! std::filesystem::is_regular_file (path, error) || error)
            return false;

        std::ifstream in (path, std::ios::binary);
        if (! in)
            return false;

        constexpr std::size_t chunk = 64 * 1024;
        // The loop runs while the size is at most limit, so a longer file yields at least one byte
        // past it, which is what sets tooLong below; e.g. limit 10 and an 11-byte file give 11
        // bytes, trimmed to 10 with tooLong true.
        while (bytes.size() <= limit)
        {
            const auto before = bytes.size();
            bytes.resize (before + chunk);
            in.read (bytes.data() + before, static_cast<std::streamsize> (chunk));
            // gcount is how much of the chunk arrived; a short read at the end sets failbit and
            // ends the loop, so only bad() below marks a real failure.
            bytes.resize (before + static_cast<std::size_t> (in.gcount()));
            if (! in)
                break;
        }

        if (in.bad())
        {
            bytes.clear();
            return false;
        }
       #else
        // Non-blocking, so that opening a FIFO returns at once; it is then refused for not being a file.
        const int fd = ::open (utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return false;

        struct stat info {};
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            return false;
        }

        // A regular file's size may lie (files in /proc say 0) or change: the read itself is bounded.
        constexpr std::size_t chunk = 64 * 1024;
        bool failed = false;
        while (bytes.size() <= limit)
        {
            const auto before = bytes.size();
            bytes.resize (before + chunk);
            const auto got = ::read (fd, bytes.data() + before, chunk);
            // An interrupted read drops the empty chunk and is simply retried.
            if (got < 0 && errno == EINTR)
            {
                bytes.resize (before);
                continue;
            }
            bytes.resize (before + (got > 0 ? static_cast<std::size_t> (got) : 0u));
            // Zero means end of file and ends the loop normally; a negative count is an error, and
            // it empties the bytes below.
            if (got <= 0)
            {
                failed = got < 0;
                break;
            }
        }
        ::close (fd);

        if (failed)
        {
            bytes.clear();
            return false;
        }
       #endif

        if (bytes.size() > limit)
        {
            bytes.resize (limit);
            tooLong = true;
        }
        return true;
    }
} // namespace

bool readRegularFile (const std::string& utf8Path, std::size_t maximumBytes, std::string& bytes)
{
    bool tooLong = false;
    // A file over the limit is refused just like an unreadable one, and bytes is emptied in both
    // cases.
    if (! readUpTo (utf8Path, maximumBytes, bytes, tooLong) || tooLong)
    {
        bytes.clear();
        return false;
    }
    return true;
}

bool readRegularFileStart (const std::string& utf8Path, std::size_t maximumBytes, std::string& bytes)
{
    bool tooLong = false;
    return readUpTo (utf8Path, maximumBytes, bytes, tooLong);
}

bool isRegularFileOfAtMost (const std::string& utf8Path, std::size_t maximumBytes)
{
   #if defined (_WIN32)
    std::error_code error;
    const auto path = std::filesystem::u8path (utf8Path);
    if (! std::filesystem::is_regular_file (path, error) || error)
        return false;
    const auto size = std::filesystem::file_size (path, error);
    return ! error && size <= maximumBytes;
   #else
    struct stat info {};
    return ::stat (utf8Path.c_str(), &info) == 0 && S_ISREG (info.st_mode)
           && static_cast<unsigned long long> (info.st_size) <= maximumBytes;
   #endif
}

bool existsAsOtherThanRegularFile (const std::string& utf8Path)
{
   #if defined (_WIN32)
    std::error_code error;
    const auto status = std::filesystem::status (std::filesystem::u8path (utf8Path), error);
    return ! error && std::filesystem::exists (status) && ! std::filesystem::is_regular_file (status);
   #else
    struct stat info {};
    return ::stat (utf8Path.c_str(), &info) == 0 && ! S_ISREG (info.st_mode);
   #endif
}

} // namespace sva::platform
