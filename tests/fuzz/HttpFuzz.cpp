// A whole HTTP response from the unit: bytes to text, the status line, and the log line that quotes it.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "modules/logging/DiagnosticLog.h"
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "modules/bounded_text/BoundedText.h"

int svaFuzzHttp (const std::uint8_t* data, std::size_t size)
{
    using namespace MVW;

    const auto text = BoundedText::fromNetworkBytes (data, size);
    SVA_FUZZ_REQUIRE (text.getCharPointer().sizeInBytes() <= 4 * size + 1);

    (void) DeviceFinder::isNotFoundPage (text);

    const auto excerpt = BoundedText::printableExcerpt (text, 80);
    SVA_FUZZ_REQUIRE (excerpt.length() <= 83);
    SVA_FUZZ_REQUIRE (BoundedText::isPrintable (excerpt));

    // Whatever the page holds, it makes exactly one line of bounded length in the log.
    const auto line = DiagnosticLog::formatLine (101, "returned = " + excerpt, "DeviceFinder.cpp", 1);
    SVA_FUZZ_REQUIRE (line.find ('\n') == line.size() - 1);
    SVA_FUZZ_REQUIRE (line.find ('\r') == std::string::npos);
    SVA_FUZZ_REQUIRE (line.size() < 8 * 1024);
    return 0;
}
