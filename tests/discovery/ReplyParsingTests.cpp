// The pure parts of discovery: which reply names the device, where its serial number is, and which address
// a discovery datagram goes to for an interface address.
#include "modules/mvw_broadcast/Broadcast.h"
#include "platform/NetworkInterfaces.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <cstdint>
#include <string>

namespace
{
    // A reply text, paired with whether replyNamesDevice should accept it for the name "SVA".
    struct NameCase { const char* reply; bool accepted; };
    void PrintTo (const NameCase& c, std::ostream* out) { sva::test::printCaseText (c.reply, out); }

    class DeviceNameInReply : public ::testing::TestWithParam<NameCase> {};

    // An occurrence counts only when no letter or digit touches it on either side. Punctuation,
    // quotes, hyphens or the ends of the string bound it, and case must match.
    TEST_P (DeviceNameInReply, IsFoundOnlyAsAWholeCaseSensitiveWord)
    {
        const auto& c = GetParam();
        EXPECT_EQ (MVW::Broadcast::replyNamesDevice (juce::String::fromUTF8 (c.reply), "SVA"), c.accepted) << c.reply;
    }

    // In "SVASVA SVA" the first occurrence sits inside a longer word, but the last stands alone,
    // so one whole occurrence is enough. Lower case and spaced-out letters never match.
    INSTANTIATE_TEST_SUITE_P (Table, DeviceNameInReply, ::testing::Values (
        NameCase { "SVA Sollvara:  SV00000001 v2.0", true },
        NameCase { "SVA", true },
        NameCase { "unit SVA", true },
        NameCase { "\"SVA\":  0123456789", true },
        NameCase { ":SVA:", true },
        NameCase { "x-SVA-y", true },
        NameCase { "SVAX Sollvara:  SV00000001", false },
        NameCase { "xSVA Sollvara:  SV00000001", false },
        NameCase { "SVA2 Sollvara:  SV00000001", false },
        NameCase { "2SVA", false },
        NameCase { "sva Sollvara:  SV00000001", false },
        NameCase { "S V A", false },
        NameCase { "", false },
        NameCase { "SVASVA SVA", true }),
        sva::test::namedBy<NameCase> ([] (const NameCase& c) { return c.reply; }));

    // A reply text, paired with the serial that serialFromReply should extract from it.
    struct SerialCase { const char* reply; const char* serial; };
    void PrintTo (const SerialCase& c, std::ostream* out) { sva::test::printCaseText (c.reply, out); }

    class SerialInReply : public ::testing::TestWithParam<SerialCase> {};

    // Up to ten characters are taken, starting three past the first colon, which skips the colon
    // and two more characters. So "SVA:  ABCDEFGHIJKLMNOP" gives ABCDEFGHIJ.
    TEST_P (SerialInReply, IsTheTenCharactersThreeAfterTheFirstColon)
    {
        const auto& c = GetParam();
        EXPECT_EQ (MVW::Broadcast::serialFromReply (c.reply), juce::String (c.serial)) << c.reply;
    }

    // Without a colon the start falls at index 2, as if the colon were at -1: "SVA
    // 0123456789ABCDEF" gives "A 01234567". Text that ends sooner gives fewer characters or none;
    // "SV" starts at its own end and gives "".
    INSTANTIATE_TEST_SUITE_P (Table, SerialInReply, ::testing::Values (
        SerialCase { "SVA Sollvara:  SV00000001 v2.0", "SV00000001" },
        SerialCase { "SVA:  ABCDEFGHIJKLMNOP", "ABCDEFGHIJ" },
        SerialCase { ":  0123456789", "0123456789" },
        SerialCase { "SVA:  12345", "12345" },          // the text ends early: fewer characters
        SerialCase { "SVA:ab", "" },                    // ends two characters after the colon
        SerialCase { "SVA:", "" },
        SerialCase { "SVA 0123456789ABCDEF", "A 01234567" }, // no colon: characters 2 to 11
        SerialCase { "SV", "" },
        SerialCase { "SVA:  X:Y:Z", "X:Y:Z" },           // only the first colon counts
        SerialCase { "", "" }),
        sva::test::namedBy<SerialCase> ([] (const SerialCase& c) { return c.reply; }));

    // A whole datagram: taken with its serial number, or not taken at all (a reply without one names no unit).
    struct DatagramCase { const char* name; std::string bytes; std::optional<juce::String> serial; };

    // Test names and messages show the case by its name, never as raw bytes.
    [[maybe_unused]] void PrintTo (const DatagramCase& c, std::ostream* out) { *out << c.name; }

    // Each case passes raw bytes and a length, as a received datagram would arrive.
    class ReplyDatagram : public ::testing::TestWithParam<DatagramCase> {};

    TEST_P (ReplyDatagram, IsTakenOnlyWithAPrintableSerialNumber)
    {
        const auto& c = GetParam();
        // serialOfReply joins the name check and the serial read. It gives nullopt for another
        // device, for a reply with no colon (though serialFromReply alone would give "A
        // 01234567"), and for a serial that is empty, only blanks, or holds a control character or
        // DEL.
        EXPECT_EQ (MVW::Broadcast::serialOfReply (c.bytes.data(), c.bytes.size(), "SVA"), c.serial);
    }

    // Each byte becomes one character, so byte 0xe9 becomes character 0xe9. A control byte after
    // the ten serial characters does not matter. The text stops at a zero byte, so the 18-byte
    // case ending in a zero and 0x01 still gives SV00000001.
    INSTANTIATE_TEST_SUITE_P (Table, ReplyDatagram, ::testing::Values (
        DatagramCase { "AsTheUnitSendsIt", "SVA Sollvara:  SV00000001 v2.0", juce::String ("SV00000001") },
        DatagramCase { "AnotherDevice", "PRINTER Model:  0123456789", std::nullopt },
        DatagramCase { "ControlCharactersInTheSerial", "SVA Sollvara:  SV\x01\x07\x1b" "00001 v2.0", std::nullopt },
        DatagramCase { "DeleteInTheSerial", "SVA Sollvara:  SV\x7f" "0000001 v2.0", std::nullopt },
        DatagramCase { "Latin1BytesReadOneCharacterEach", "SVA Sollvara:  SV\xe9" "0000001 v2.0",
                       juce::String ("SV") + juce::String::charToString (0xe9) + "0000001" },
        DatagramCase { "ControlCharacterOutsideTheSerial", "SVA Sollvara:  SV00000001\x07", juce::String ("SV00000001") },
        DatagramCase { "NameAloneCarriesNoSerial", "SVA", std::nullopt },
        DatagramCase { "ColonWithoutSerial", "SVA:", std::nullopt },
        DatagramCase { "OnlyBlanksAfterTheColon", "SVA:            ", std::nullopt },
        DatagramCase { "NoColonAtAll", "SVA 0123456789ABCDEF", std::nullopt },
        DatagramCase { "TextEndsAtAZeroByte", std::string ("SVA:  SV00000001\0\x01", 18), juce::String ("SV00000001") }),
        [] (const ::testing::TestParamInfo<DatagramCase>& info) { return std::string (info.param.name); });

    // An interface address and mask, with the flag for whether a broadcast address is used, and
    // the expected result.
    struct AddressCase { const char* address; const char* mask; bool hasBroadcast; const char* expected; };
    // Used for both the test name and the failure text, since the address alone repeats across
    // cases.
    std::string textOf (const AddressCase& c) { return std::string (c.address) + " " + c.mask + (c.hasBroadcast ? " broadcast" : " none"); }
    void PrintTo (const AddressCase& c, std::ostream* out) { sva::test::printCaseText (textOf (c), out); }

    class BroadcastAddress : public ::testing::TestWithParam<AddressCase> {};

    TEST_P (BroadcastAddress, SetsTheHostBitsOrClearsThemWithoutABroadcastAddress)
    {
        const auto& c = GetParam();
        sva::platform::Ipv4InterfaceAddress entry;
        ASSERT_TRUE (sva::platform::ipv4FromText (c.address, entry.address));
        ASSERT_TRUE (sva::platform::ipv4FromText (c.mask, entry.mask));
        entry.hasBroadcast = c.hasBroadcast;
        EXPECT_EQ (sva::platform::ipv4ToText (sva::platform::broadcastAddressOf (entry)), c.expected);
    }

    INSTANTIATE_TEST_SUITE_P (Table, BroadcastAddress, ::testing::Values (
        AddressCase { "10.77.1.1", "255.255.255.0", true, "10.77.1.255" },
        AddressCase { "10.77.1.1", "255.255.255.0", false, "10.77.1.0" },
        AddressCase { "10.77.1.1", "255.255.0.0", true, "10.77.255.255" },
        AddressCase { "10.77.1.130", "255.255.255.128", true, "10.77.1.255" },
        AddressCase { "10.77.1.9", "255.255.255.255", true, "10.77.1.9" }, // a /32 is its own broadcast address
        AddressCase { "10.77.1.9", "255.255.255.255", false, "10.77.1.9" },
        AddressCase { "10.77.1.9", "0.0.0.0", true, "255.255.255.255" }),
        sva::test::namedBy<AddressCase> ([] (const AddressCase& c) { return textOf (c); }));

    TEST (Ipv4Text, RoundTripsAndRejectsMalformedText)
    {
        std::uint32_t address = 0;
        ASSERT_TRUE (sva::platform::ipv4FromText ("192.168.1.20", address));
        // The first octet lands in the high byte: 192, 168, 1, 20 become c0, a8, 01, 14.
        EXPECT_EQ (address, 0xc0a80114u);
        EXPECT_EQ (sva::platform::ipv4ToText (address), "192.168.1.20");
        EXPECT_EQ (sva::platform::ipv4ToText (0), "0.0.0.0");
        EXPECT_EQ (sva::platform::ipv4ToText (0xffffffffu), "255.255.255.255");

        // The rejected texts cover too few or too many parts, an octet over 255, an empty part,
        // blanks at either end, letters, a sign, and a part of four digits even when its value, as
        // in 0004, is in range.
        for (const char* bad : { "", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.4 ", " 1.2.3.4", "a.b.c.d",
                                 "1.2.3.0004", "1.2.3.-4", "999999999999.1.1.1" })
        {
            // Seeding 7 shows that a rejected text leaves the output unwritten.
            address = 7;
            EXPECT_FALSE (sva::platform::ipv4FromText (bad, address)) << bad;
            EXPECT_EQ (address, 7u) << bad;
        }
    }
} // namespace
