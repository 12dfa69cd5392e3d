// The unit's "/dinfo" page: the error-page rule and the serial number.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/bounded_text/BoundedText.h"

int svaFuzzDinfo (const std::uint8_t* data, std::size_t size)
{
    using namespace MVW;

    const auto page = BoundedText::fromNetworkBytes (data, size);
    (void) DeviceFinder::isNotFoundPage (page);

    // Only printable text may become the serial number that the state and its files keep.
    const auto serial = DeviceFinder::serialFromDinfo (page);
    SVA_FUZZ_REQUIRE (serial == "Error" || BoundedText::isPrintable (serial));
    return 0;
}
