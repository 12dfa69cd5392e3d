/*
 * Tests the platform helpers: the HTTP port read from MVW_DEVICE_HTTP_PORT, the per-user folders,
 * and IPv4 lookup with a stop callback. It also defines the DEVICE_IP accessor that
 * IdentifierTests.cpp uses to compare constants across translation units. Each port case sets or
 * clears the variable itself, and TearDown clears it again, so the cases do not depend on the
 * order they run in.
 */
#include "platform/Environment.h"
#include "platform/Folders.h"
#include "platform/NameLookup.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/CaseNames.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <optional>
#include <string>

// Returns this translation unit's DEVICE_IP so that another file's test can compare it with its
// own.
const juce::Identifier& deviceIpIdentifierFromAnotherFile() { return DEVICE_IP; }

namespace
{
    struct PortCase
    {
        // std::nullopt means the variable is unset, which differs from the empty string: set, but
        // empty.
        std::optional<const char*> value; // nothing: variable unset
        int expectedPort;
    };

    class HttpPortFromEnvironment : public ::testing::TestWithParam<PortCase>
    {
    protected:
        void TearDown() override { sva::test::unsetEnvironment ("MVW_DEVICE_HTTP_PORT"); }
    };

    void PrintTo (const PortCase& testCase, std::ostream* out)
    {
        *out << (testCase.value.has_value() ? "\"" + std::string (*testCase.value) + "\"" : std::string ("<unset>"));
    }

    // Builds each case's name from its index and its text, so GoogleTest names stay unique even
    // when the text is empty.
    std::string describe (const ::testing::TestParamInfo<PortCase>& info)
    {
        return sva::test::caseName (info.index, info.param.value.has_value() ? std::string (*info.param.value) : std::string ("unset"));
    }
} // namespace

TEST_P (HttpPortFromEnvironment, ReadsLikeAtolAndFallsBackTo80)
{
    const auto& testCase = GetParam();

    if (testCase.value.has_value())
        sva::test::setEnvironment ("MVW_DEVICE_HTTP_PORT", *testCase.value);
    else
        sva::test::unsetEnvironment ("MVW_DEVICE_HTTP_PORT");

    EXPECT_EQ (sva::platform::httpPortFromEnvironment(), testCase.expectedPort)
        << "value: " << (testCase.value.has_value() ? *testCase.value : "<unset>");
}

// The value is parsed like atol: leading whitespace and a plus sign are skipped, and trailing text
// is ignored. Anything outside 1..65535 gives 80, including a parse failure (0) and numbers too
// long to fit. For example, "8080abc" reads as 8080, while "65536" is out of range and gives 80.
INSTANTIATE_TEST_SUITE_P (Table, HttpPortFromEnvironment,
    ::testing::Values (PortCase { std::nullopt, 80 },
                       PortCase { "", 80 },
                       PortCase { "abc", 80 },
                       PortCase { "0", 80 },
                       PortCase { "-1", 80 },
                       PortCase { "65536", 80 },
                       PortCase { "99999999999", 80 },
                       PortCase { "99999999999999999999999", 80 },
                       PortCase { "1", 1 },
                       PortCase { "65535", 65535 },
                       PortCase { "8080", 8080 },
                       PortCase { " 8080", 8080 },
                       PortCase { "+8080", 8080 },
                       PortCase { "8080abc", 8080 }),
    describe);

#if defined (_WIN32)
TEST (Folders, AreTheShellFolders)
{
    // The shell's roaming, local and personal folders, which the system also names in its environment.
    EXPECT_EQ (sva::platform::roamingAppDataFolder(), sva::test::expectedRoamingAppDataFolder());
    EXPECT_EQ (sva::platform::localAppDataFolder(), sva::test::expectedLocalAppDataFolder());
    EXPECT_EQ (sva::platform::documentsFolder(), sva::test::expectedDocumentsFolder());
    EXPECT_FALSE (sva::platform::roamingAppDataFolder().empty());
}
#else
TEST (Folders, FollowXdgVariablesAndFallBackToHome)
{
    // The fallback folders are built from HOME.
    const std::string home = std::getenv ("HOME");

    // Absolute XDG values are used exactly as given.
    setenv ("XDG_CONFIG_HOME", "/somewhere/config", 1);
    setenv ("XDG_DATA_HOME", "/somewhere/data", 1);
    EXPECT_EQ (sva::platform::roamingAppDataFolder(), "/somewhere/config");
    EXPECT_EQ (sva::platform::localAppDataFolder(), "/somewhere/data");

    // Relative XDG values are invalid and ignored.
    setenv ("XDG_CONFIG_HOME", "relative/config", 1);
    unsetenv ("XDG_DATA_HOME");
    EXPECT_EQ (sva::platform::roamingAppDataFolder(), home + "/.config");
    EXPECT_EQ (sva::platform::localAppDataFolder(), home + "/.local/share");

    // Leaves both variables pointing at the fallback locations, so later tests resolve the same
    // folders as when they are unset.
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
}
#endif

//==============================================================================
// Finding a host's IPv4 address: dotted text needs no lookup, names go through the system's resolver on a
// thread that a stop request leaves behind.
namespace
{
    struct LookupCase
    {
        const char* host;
        bool found;
        const char* address; // dotted, when found
    };

    void PrintTo (const LookupCase& c, std::ostream* out) { *out << "\"" << c.host << "\""; }

    class HostLookup : public ::testing::TestWithParam<LookupCase> {};

    // Reads the four bytes in memory order. Because the address is in network order, that is
    // already the dotted order on any machine.
    std::string dotted (std::uint32_t networkOrder)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (&networkOrder);
        return std::to_string (bytes[0]) + "." + std::to_string (bytes[1]) + "." + std::to_string (bytes[2]) + "."
             + std::to_string (bytes[3]);
    }
} // namespace

TEST_P (HostLookup, FindsTheAddressOfDottedTextAndOfNamesTheSystemKnows)
{
    std::uint32_t address = 0;
    // The stop callback always answers false, so the lookup runs to its end.
    const bool found = sva::platform::lookUpIpv4 (GetParam().host, address, [] { return false; });
    ASSERT_EQ (found, GetParam().found);
    if (found)
    {
        EXPECT_EQ (dotted (address), GetParam().address);
    }
}

INSTANTIATE_TEST_SUITE_P (Table, HostLookup,
    ::testing::Values (LookupCase { "10.77.3.4", true, "10.77.3.4" },
                       LookupCase { "127.0.0.1", true, "127.0.0.1" },
                       LookupCase { "localhost", true, "127.0.0.1" },
                       LookupCase { "", false, "" }),
    [] (const auto& info) { return sva::test::caseName (info.index, info.param.host); });

TEST (HostLookup, AStopRequestEndsTheLookupOfANameAtOnce)
{
    // Asked to stop before the first answer could come: no address, and the thread left behind cleans up
    // after itself (AddressSanitizer's leak check sees it).
    for (int round = 0; round < 20; ++round)
    {
        std::uint32_t address = 0;
        // The stop callback answers true at once, so the call returns false without waiting for
        // the resolver. Twenty rounds leave twenty threads behind for the leak check to see.
        EXPECT_FALSE (sva::platform::lookUpIpv4 ("sollvara-unit.test", address, [] { return true; }));
    }
}
