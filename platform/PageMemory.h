#pragma once

#include <cstddef>

namespace sva::platform
{

/** Memory taken from the system in whole pages and given back to it when the block goes. Large buffers that
    live for a while (decoded pictures) come from here rather than from malloc: freed heap memory of that
    size stays resident in the process (glibc raises its mmap threshold after such a block and keeps what
    is freed for reuse), while a page block leaves nothing behind. New blocks read as zero. Move-only. */
class PageBlock
{
public:
    PageBlock() noexcept = default;

    /** A block of at least `bytes` bytes; an empty block when the system has no memory for it. With
        `prefault`, for a block that is about to be written whole, its pages are put in place at once. */
    explicit PageBlock (std::size_t bytes, bool prefault = false) noexcept;
    ~PageBlock();

    PageBlock (PageBlock&& other) noexcept;
    PageBlock& operator= (PageBlock&& other) noexcept;
    PageBlock (const PageBlock&) = delete;
    PageBlock& operator= (const PageBlock&) = delete;

    unsigned char* data() const noexcept { return bytes; }

    /** The size that was asked for (the mapping itself is rounded up to whole pages). */
    std::size_t size() const noexcept { return length; }
    bool empty() const noexcept { return length == 0; }

private:
    void release() noexcept;

    unsigned char* bytes = nullptr;
    std::size_t length = 0;
};

/** Lets this process's resident pages that lie wholly inside a range of constant data compiled into the
    program go; the system reads them in again from the program's file when they are next touched. What was
    read once and is not needed again (the compressed bytes of a picture just decoded) then stops counting
    against the process. For compiled-in constants only: heap or stack memory handed to it would read back
    as zeros on Linux. Does nothing where the system cannot do it. */
void releaseReadOnlyPages (const void* data, std::size_t size) noexcept;

} // namespace sva::platform
