// A reply datagram to the discovery broadcast.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "modules/mvw_broadcast/Broadcast.h"
#include "modules/bounded_text/BoundedText.h"

int svaFuzzDiscovery (const std::uint8_t* data, std::size_t size)
{
    using namespace MVW;

    // The broadcaster reads at most 511 bytes of a datagram.
    const auto taken = Broadcast::serialOfReply (reinterpret_cast<const char*> (data), std::min<std::size_t> (size, 511), "SVA");
    if (taken.has_value())
    {
        SVA_FUZZ_REQUIRE (taken->length() <= 10);
        SVA_FUZZ_REQUIRE (BoundedText::isPrintable (*taken));
    }
    return 0;
}
