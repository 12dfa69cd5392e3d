/*
 * Gives each discovery and HTTP test one simulated unit process, started by startUnit with the
 * test's own UDP endpoint as its report port and a 100 ms report interval. Tests must call
 * startUnit before the other helpers, since get, raw, expectAck and state all dereference unit.
 * The state helper sends a "state" command and waits for the matching event; knobValue and
 * knobHeld then read that event's "knobs" array, where each entry is a [value, held] pair. The
 * UnitIdentity table supplies name and serial pairs to the parameterised tests in both test files.
 */
#pragma once

#include "MiniJson.h"
#include "SvaUnitProcess.h"
#include "TestSockets.h"
#include "tests/support/CaseNames.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sva::test
{

/** Starts one simulated unit on 127.0.0.1 with a free HTTP port and a report port on which the test
    listens, as a plug-in on the same machine would. */
class SvaUnitFixture : public ::testing::Test
{
protected:
    static constexpr const char* unitIp = "127.0.0.1";
    static constexpr const char* defaultSerial = "SV00000001";

    // Binding the report endpoint to port 0 lets the system pick a free port, which is then handed
    // to the unit as --report-port.
    void startUnit(const std::vector<std::string>& extraArguments = {}, const std::string& reportBindIp = unitIp)
    {
        ASSERT_TRUE(reports.bind(reportBindIp, 0)) << "cannot bind the report endpoint";
        std::vector<std::string> arguments { "--bind", unitIp, "--http-port", "0", "--report-port",
                                             std::to_string(reports.port()), "--report-interval-ms", "100" };
        // Extra arguments go after the fixed ones, e.g. { "--name", "X", "--serial", "0000000000"
        // }.
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        unit = std::make_unique<SvaUnitProcess>(arguments);
        ASSERT_TRUE(unit->started());
        // Until the ready line appears, the unit's sockets may not be open, so requests sent
        // earlier could fail.
        ASSERT_TRUE(unit->waitReady()) << "no ready line; stderr: " << unit->stderrText();
    }

    std::string get(const std::string& page) { return httpGet(unitIp, unit->httpPort(), page); }

    std::string raw(const std::string& request)
    {
        std::string response;
        // A failed exchange is only recorded, not fatal, so the caller still gets whatever the
        // response holds and its own status check fails.
        EXPECT_TRUE(httpExchange(unitIp, unit->httpPort(), request, response));
        return response;
    }

    void expectAck(const std::string& line)
    {
        const JsonValue ack = unit->command(line);
        // On any answer other than a "control" event, the line and the transcript are printed.
        EXPECT_EQ(ack.str("event"), "control") << line << "\n" << unit->transcript();
    }

    /** Knob values and held flags from the unit's "state" line. */
    JsonValue state()
    {
        JsonValue event;
        EXPECT_TRUE(unit->send("state"));
        EXPECT_TRUE(unit->waitEvent("state", event)) << unit->transcript();
        return event;
    }

    // Gives -1000.0 when the entry is missing or not a pair, a value that none of the clamped knob
    // values (0 to 255) can equal; e.g. knobs[2] = [127.5, 0] gives 127.5.
    double knobValue(const JsonValue& stateEvent, size_t id)
    {
        const JsonValue* knobs = stateEvent.find("knobs");
        if (knobs == nullptr || id >= knobs->items.size() || knobs->items[id].items.size() != 2)
            return -1000.0;
        return knobs->items[id].items[0].number;
    }

    // A missing or malformed entry counts as not held; only a second element of exactly 1.0 counts
    // as held.
    bool knobHeld(const JsonValue& stateEvent, size_t id)
    {
        const JsonValue* knobs = stateEvent.find("knobs");
        return knobs != nullptr && id < knobs->items.size() && knobs->items[id].items.size() == 2
               && knobs->items[id].items[1].number == 1.0;
    }

    UdpEndpoint reports;
    std::unique_ptr<SvaUnitProcess> unit;
};

/** Device names and serial numbers that the pages and the discovery answer must carry correctly. */
struct UnitIdentity
{
    // Plain C strings, pointing here at the literals in unitIdentities.
    const char* name;
    const char* serial;
};

inline std::string textOf(const UnitIdentity& identity)
{
    // E.g. { "Unit-7", "a-b_c.d-9Z" } gives "Unit-7 a-b_c.d-9Z"; this text is used both to print a
    // case and to name its test.
    return std::string(identity.name) + " " + identity.serial;
}

inline void PrintTo(const UnitIdentity& identity, std::ostream* out)
{
    printCaseText(textOf(identity), out);
}

inline const auto nameOfIdentity = namedBy<UnitIdentity>([](const UnitIdentity& identity) { return textOf(identity); });

// Every serial here is ten characters; the cases cover the defaults, another serial, a one-letter
// name with an all-digit serial, and a name and serial containing '-', '_' and '.'.
inline const UnitIdentity unitIdentities[] = { { "SVA", "SV00000001" }, { "SVA", "AB12345678" },
                                               { "X", "0000000000" }, { "Unit-7", "a-b_c.d-9Z" } };

inline bool startsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares unequal, e.g. an empty answer against "HTTP/1.1 200
    // " gives false.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace sva::test
