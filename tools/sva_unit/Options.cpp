/*
 * Parses command-line arguments into Options. Each argument is either the help flag or one of
 * seven valued options, whose value follows '=' or comes as the next argument. Every value is
 * validated, and the first bad argument stops parsing with an error text. Options not given keep
 * whatever the passed Options object already holds, except the bind address, which is reset first.
 * usageText supplies the matching help text.
 */
#include "Options.h"

#include "NetUtil.h"
#include "UnitSettings.h"

#include <arpa/inet.h>

namespace sva::unit
{
namespace
{
// Digits only, at most nine, so the value fits a long long without overflow; signs are rejected,
// and e.g. "65536" fails on the maximum for a port.
bool parseUnsigned(const std::string& text, long long minimum, long long maximum, long long& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= minimum && value <= maximum;
}
} // namespace

bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error)
{
    // Reset before parsing, so without --bind the unit serves on every address whatever the object
    // held before.
    options.bindAddress.s_addr = htonl(INADDR_ANY);

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        std::string option = arguments[i];
        std::string value;
        bool hasValue = false;

        const size_t equals = option.find('=');
        // Only "--" arguments are split at '=', and only at the first one: "--name=a=b" gives the
        // value "a=b", while "-h=x" stays whole and is reported as unknown.
        if (option.rfind("--", 0) == 0 && equals != std::string::npos)
        {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            hasValue = true;
        }

        if (option == "--help" || option == "-h")
        {
            // The help flag takes no value, so "--help=1" is an error rather than silently
            // accepted.
            if (hasValue)
            {
                error = option + " takes no value";
                return false;
            }
            options.help = true;
            continue;
        }

        static const char* const valued[] = { "--serial", "--name", "--bind", "--http-port", "--report-port", "--report-interval-ms",
                                              "--discovery-delay-ms" };
        bool known = false;
        for (const char* name : valued)
            known = known || option == name;
        if (!known)
        {
            // The message quotes the argument as given, including any "=value".
            error = "unknown option '" + arguments[i] + "'";
            return false;
        }

        if (!hasValue)
        {
            if (i + 1 >= arguments.size())
            {
                error = option + " needs a value";
                return false;
            }
            // The next argument is taken as the value even when it looks like an option; its own
            // validation is the only check.
            value = arguments[++i];
        }

        long long number = 0;
        if (option == "--serial")
        {
            if (!isValidSerial(value))
            {
                error = "--serial must be exactly 10 characters of A-Z a-z 0-9 - _ .";
                return false;
            }
            options.serial = value;
        }
        else if (option == "--name")
        {
            if (!isValidDeviceName(value))
            {
                error = "--name must be 1..32 characters of A-Z a-z 0-9 - _ .";
                return false;
            }
            options.name = value;
        }
        else if (option == "--bind")
        {
            if (!parseIpv4(value, options.bindAddress))
            {
                error = "--bind must be a dotted IPv4 address";
                return false;
            }
            options.bindText = value;
        }
        else if (option == "--http-port")
        {
            // 0 is allowed for HTTP because open() then picks a free port; the report port below
            // starts at 1 because it names a destination.
            if (!parseUnsigned(value, 0, 65535, number))
            {
                error = "--http-port must be 0..65535";
                return false;
            }
            options.httpPort = static_cast<uint16_t>(number);
        }
        else if (option == "--report-port")
        {
            if (!parseUnsigned(value, 1, 65535, number))
            {
                error = "--report-port must be 1..65535";
                return false;
            }
            options.reportPort = static_cast<uint16_t>(number);
        }
        else if (option == "--discovery-delay-ms")
        {
            // Bounded to 0..5000 so a delay cannot hold off discovery replies for longer than five
            // seconds.
            if (!parseUnsigned(value, 0, 5000, number))
            {
                error = "--discovery-delay-ms must be 0..5000";
                return false;
            }
            options.discoveryDelay = std::chrono::milliseconds(number);
        }
        else // --report-interval-ms
        {
            // Only --report-interval-ms reaches this branch, since any other name was rejected as
            // unknown above.
            if (!parseUnsigned(value, 10, 60000, number))
            {
                error = "--report-interval-ms must be 10..60000";
                return false;
            }
            options.reportInterval = std::chrono::milliseconds(number);
        }
    }

    return true;
}

std::string usageText(const std::string& programName)
{
    // Kept in step by hand with the options and their ranges parsed above, and with the
    // standard-input commands handled elsewhere.
    return "usage: " + programName + " [options]\n"
           "Simulates an SVA Sollvara unit: HTTP pages, discovery on UDP 4029 and knob reports.\n"
           "\n"
           "  --serial XXXXXXXXXX       serial number, exactly 10 characters (default SV00000001)\n"
           "  --name NAME               device name (default SVA)\n"
           "  --bind ADDRESS            IPv4 address to serve on and send from (default 0.0.0.0)\n"
           "  --http-port N             HTTP port, 0 for any free port (default 80)\n"
           "  --report-port N           UDP port the reports go to, as named by /info (default 5005)\n"
           "  --report-interval-ms N    time between reports, 10..60000 (default 100)\n"
           "  --discovery-delay-ms N    wait before each discovery reply, 0..5000 (default 0)\n"
           "  --help                    show this text\n"
           "\n"
           "Commands on standard input: turn ID VALUE, release ID, silent, resume, dinfo404 on|off,\n"
           "info500 on|off, serial XXXXXXXXXX, report-port N, comp N, state, quit.\n"
           "Events are written to standard output as one JSON object per line.\n";
}

} // namespace sva::unit
