#include "platform/PageMemory.h"

#include <cstdint>
#include <utility>

#if defined (_WIN32)
 #ifndef WIN32_LEAN_AND_MEAN
  #define WIN32_LEAN_AND_MEAN
 #endif
 #include <windows.h>
#else
 #include <sys/mman.h>
 #include <unistd.h>
#endif

namespace sva::platform
{

namespace
{
   #if ! defined (_WIN32)
    constexpr std::size_t hugePageSize = 2 * 1024 * 1024;
   #endif

    std::size_t pageSize() noexcept
    {
       #if defined (_WIN32)
        SYSTEM_INFO info {};
        GetSystemInfo (&info);
        return (std::size_t) info.dwPageSize;
       #else
        const auto size = sysconf (_SC_PAGESIZE);
        return size > 0 ? (std::size_t) size : 4096;
       #endif
    }
} // namespace

PageBlock::PageBlock (std::size_t size, bool prefault) noexcept
{
    if (size == 0)
        return;

   #if defined (_WIN32)
    void* mapped = VirtualAlloc (nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (mapped == nullptr)
        return;
   #else
    void* mapped = mmap (nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return;

    // Fresh pages cost a fault each on first touch, and under virtualisation a fault is dear: a large block
    // takes huge pages where the system offers them, and every page is put in place by one call up front.
    // Both are hints; where the system knows neither, the pages come in as they are touched.
    if (size >= hugePageSize)
        madvise (mapped, size, MADV_HUGEPAGE);
   #if defined (MADV_POPULATE_WRITE)
    if (prefault)
        madvise (mapped, size, MADV_POPULATE_WRITE);
   #endif
   #endif

    bytes = static_cast<unsigned char*> (mapped);
    length = size;
}

PageBlock::~PageBlock()
{
    release();
}

PageBlock::PageBlock (PageBlock&& other) noexcept
    : bytes (std::exchange (other.bytes, nullptr)),
      length (std::exchange (other.length, 0))
{
}

PageBlock& PageBlock::operator= (PageBlock&& other) noexcept
{
    if (this != &other)
    {
        release();
        bytes = std::exchange (other.bytes, nullptr);
        length = std::exchange (other.length, 0);
    }
    return *this;
}

void PageBlock::release() noexcept
{
    if (bytes == nullptr)
        return;

   #if defined (_WIN32)
    VirtualFree (bytes, 0, MEM_RELEASE);
   #else
    munmap (bytes, length);
   #endif

    bytes = nullptr;
    length = 0;
}

void releaseReadOnlyPages (const void* data, std::size_t size) noexcept
{
    if (data == nullptr || size == 0)
        return;

    // Only whole pages inside the range: a page it shares with other data stays as it is.
    const auto page = pageSize();
    const auto start = reinterpret_cast<std::uintptr_t> (data);
    const auto first = (start + page - 1) / page * page;
    const auto end = (start + size) / page * page;
    if (end <= first)
        return;

   #if defined (_WIN32)
    // Unlocking pages that were never locked takes them out of the working set (the call then reports an error).
    VirtualUnlock (reinterpret_cast<void*> (first), end - first);
   #else
    // Read-only pages of a private file mapping hold nothing of their own: the file gives them back unchanged.
    madvise (reinterpret_cast<void*> (first), end - first, MADV_DONTNEED);
   #endif
}

} // namespace sva::platform
