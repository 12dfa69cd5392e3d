// The unit's "/info" page: the report port.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/bounded_text/BoundedText.h"

int svaFuzzInfo (const std::uint8_t* data, std::size_t size)
{
    using namespace MVW;

    const auto result = DeviceFinder::portFromInfo (BoundedText::fromNetworkBytes (data, size));

    // A port above 65535 could never be bound: it has to come out as a failed query.
    SVA_FUZZ_REQUIRE (result.port <= 65535);
    SVA_FUZZ_REQUIRE (result.present || result.port == -1 || result.port == 0);
    return 0;
}
