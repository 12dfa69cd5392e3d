// libFuzzer's view of one entry point: the build names the entry with SVA_FUZZ_ENTRY.
#include "tests/fuzz/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    return SVA_FUZZ_ENTRY (data, size);
}
