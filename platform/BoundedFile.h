#pragma once

#include <cstddef>
#include <string>

namespace sva::platform
{

/** Reads a regular file whole into bytes when it holds at most maximumBytes. Anything else at the path (a
    FIFO, a device, a folder) is never read, and opening it never blocks. False when the path names no
    regular file, it is larger than maximumBytes or reading fails; bytes is then empty. */
bool readRegularFile (const std::string& utf8Path, std::size_t maximumBytes, std::string& bytes);

/** Reads at most the first maximumBytes of a regular file, however long it is (or grows while being read).
    False, with bytes empty, when the path names no regular file or it cannot be read. */
bool readRegularFileStart (const std::string& utf8Path, std::size_t maximumBytes, std::string& bytes);

/** Whether the path names a regular file (links followed) of at most maximumBytes; one look-up. */
bool isRegularFileOfAtMost (const std::string& utf8Path, std::size_t maximumBytes);

/** Whether something stands at the path that is not a regular file (a FIFO, a device, a folder, a socket). */
bool existsAsOtherThanRegularFile (const std::string& utf8Path);

} // namespace sva::platform
