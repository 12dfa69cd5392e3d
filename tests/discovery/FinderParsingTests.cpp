// How the device finder reads the unit's "/info" and "/dinfo" answers.
#include "modules/mvw_device_finder/DeviceFinder.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

namespace
{
    // The head shared by most /info answers in the table: a 200 status and headers, ending in the
    // blank line that bodyOf splits on.
    const juce::String infoHead ("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");

    // One /info answer, with the port and the presence flag that portFromInfo is expected to
    // report for it.
    struct PortCase { juce::String answer; int port; bool published; };

    // The answers mostly share the head; the name is made from the body where there is one.
    std::string bodyOf (const juce::String& answer)
    {
        // Test names come from the text after the first blank line, so the cases that share
        // infoHead get distinct names; an answer with no blank line, such as the empty one, is
        // named by its whole text. For example, infoHead plus {"port": 0} is named {"port": 0}.
        return (answer.contains ("\r\n\r\n") ? answer.fromFirstOccurrenceOf ("\r\n\r\n", false, false) : answer).toStdString();
    }

    // gtest finds this overload through the case type's namespace and shows a failing case by its
    // answer text.
    void PrintTo (const PortCase& c, std::ostream* out) { sva::test::printCaseText (c.answer.toStdString(), out); }

    class InfoPort : public ::testing::TestWithParam<PortCase> {};

    // Port and presence are checked apart because they vary separately: 65536 gives port -1 with
    // the word present, while a missing word also gives -1 but not present.
    TEST_P (InfoPort, IsTheNumberAfterTheWordItsColonAndBlanks)
    {
        const auto& c = GetParam();
        const auto result = MVW::DeviceFinder::portFromInfo (c.answer);
        EXPECT_EQ (result.port, c.port) << c.answer;
        EXPECT_EQ (result.present, c.published) << c.answer;
    }

    // The table traces the rules. 123456 reads only its first five characters, giving 12345. 65536
    // and 99999 are past the 16-bit port range and give -1. "abc" gives 0 with the word present.
    // An answer that stops after the blank gives 0, not present. A 500 status and an answer with
    // no head give -1, not present.
    INSTANTIATE_TEST_SUITE_P (Table, InfoPort, ::testing::Values (
        PortCase { infoHead + "{\"port\": 5005, \"name\": \"SVA\"}", 5005, true },
        PortCase { infoHead + "{\"port\":5005,\"name\":\"SVA\"}", 5005, true },   // no blank: 5005, not 5
        PortCase { infoHead + "{\"port\":   6123}", 6123, true },
        PortCase { infoHead + "{\"port\":\t42}", 42, true },
        PortCase { infoHead + "{\"port\": 65535}", 65535, true },
        PortCase { infoHead + "{\"port\": 0}", 0, true },                       // no port: failed, as before
        PortCase { infoHead + "{\"port\": 65536}", -1, true },                  // no socket can bind these:
        PortCase { infoHead + "{\"port\": 99999}", -1, true },                  // the query failed
        PortCase { infoHead + "{\"port\": 123456}", 12345, true },             // five characters at most
        PortCase { infoHead + "{\"port\": -1}", -1, true },
        PortCase { infoHead + "{\"port\": abc}", 0, true },                     // text but no digits: 0
        PortCase { infoHead + "{\"port\": ", 0, false },                        // nothing after the blank
        PortCase { infoHead + "{\"name\": \"SVA\"}", -1, false },               // no "port"
        PortCase { "port\": 5005", -1, false },                                 // "port" at the very start
        PortCase { "HTTP/1.1 500 Internal Server Error\r\n\r\n{\"port\": 5005}", -1, false },
        PortCase { "", -1, false }),
        sva::test::namedBy<PortCase> ([] (const PortCase& c) { return bodyOf (c.answer); }));

    // The serial is the expected return, with "Error" wherever serialFromDinfo accepts none.
    struct SerialCase { juce::String page; juce::String serial; };
    void PrintTo (const SerialCase& c, std::ostream* out) { sva::test::printCaseText (c.page.toStdString(), out); }

    class DinfoSerial : public ::testing::TestWithParam<SerialCase> {};

    // The marker must appear exactly as SNR, a colon, a blank and a quote, and the serial runs up
    // to the next quote.
    TEST_P (DinfoSerial, IsBetweenTheMarkerAndTheNextQuote)
    {
        const auto& c = GetParam();
        EXPECT_EQ (MVW::DeviceFinder::serialFromDinfo (c.page), c.serial) << c.page;
    }

    // An empty pair of quotes gives an empty serial, not "Error", and non-ASCII UTF-8 text passes
    // through unchanged. Control characters, DEL or a tab inside the quotes give "Error", as do a
    // missing closing quote, a marker without its blank or in lower case, and an empty page.
    INSTANTIATE_TEST_SUITE_P (Table, DinfoSerial, ::testing::Values (
        SerialCase { "<pre>SNR: \"ABC123\"</pre>", "ABC123" },
        SerialCase { "SNR: \"SV00000001\"\nFirmware: \"2.0\"", "SV00000001" },
        SerialCase { "SNR: \"\"", "" },
        SerialCase { "SNR: \"SV\x01\x07\x1b" "01\"", "Error" },               // control characters: no serial
        SerialCase { "SNR: \"SV\x7f" "01\"", "Error" },
        SerialCase { "SNR: \"SV\tA\"", "Error" },
        SerialCase { juce::String::fromUTF8 ("SNR: \"S\xc3\x9cV\""), juce::String::fromUTF8 ("S\xc3\x9cV") },
        SerialCase { "SNR: \"unterminated", "Error" },
        SerialCase { "SNR:\"ABC123\"", "Error" },   // the marker has its blank
        SerialCase { "snr: \"ABC123\"", "Error" },  // and its case
        SerialCase { "", "Error" }),
        sva::test::namedBy<SerialCase> ([] (const SerialCase& c) { return c.page.toStdString(); }));

    // The response is paired with whether isNotFoundPage should call it a not-found page.
    struct PageCase { juce::String response; bool notFound; };
    void PrintTo (const PageCase& c, std::ostream* out) { sva::test::printCaseText (c.response.toStdString(), out); }

    class NotFoundPage : public ::testing::TestWithParam<PageCase> {};

    TEST_P (NotFoundPage, IsTheStatusOrTheErrorTextNotAnyFourOhFour)
    {
        const auto& c = GetParam();
        EXPECT_EQ (MVW::DeviceFinder::isNotFoundPage (c.response), c.notFound) << c.response;
    }

    // 404 counts only as the status of the first line or in the text "Error 404". The digits
    // inside a serial, a date, a Content-Length value or the four-digit status 4040 do not count,
    // and an empty response is no not-found page.
    INSTANTIATE_TEST_SUITE_P (Table, NotFoundPage, ::testing::Values (
        PageCase { "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n", true },
        PageCase { "HTTP/1.0 404 Not Found\n\n", true },
        PageCase { "HTTP/1.1 200 OK\r\n\r\n<h1>Error 404</h1>", true },
        PageCase { "Error 404", true },
        PageCase { "HTTP/1.1 200 OK\r\n\r\nSNR: \"SV40400001\"", false },                 // in a serial number
        PageCase { "HTTP/1.1 200 OK\r\nDate: Mon, 04 Apr 2404 04:04:04 GMT\r\n\r\nSVA", false }, // in a date
        PageCase { "HTTP/1.1 200 OK\r\nContent-Length: 404\r\n\r\nSVA", false },       // in a header
        PageCase { "HTTP/1.1 4040 Odd\r\n\r\n", false },
        PageCase { "", false }),
        sva::test::namedBy<PageCase> ([] (const PageCase& c) { return c.response.toStdString(); }));
} // namespace
