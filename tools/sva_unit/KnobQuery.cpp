/*
 * Turns the query of a knob request into ID/value pairs. The text is split on every '/' and taken
 * two parts at a time; each ID and value is checked by strict character rules before the pair is
 * kept. Any failure clears the result, so callers never see a partial list.
 */
#include "KnobQuery.h"

#include "KnobState.h"

#include <cmath>
#include <cstdlib>

namespace sva::unit
{
namespace
{
// Empty parts are kept: "2/127.5/" splits into "2", "127.5" and "", three parts that are then
// rejected as an odd count.
std::vector<std::string> splitOnSlash(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true)
    {
        const size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

bool parseKnobId(const std::string& text, int& id)
{
    // At most three digits, so the value cannot overflow; "007" reads as 7, and the range is left
    // to isValidId, so "8" fails there.
    if (text.empty() || text.size() > 3)
        return false;
    int value = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    id = value;
    return KnobState::isValidId(id);
}

bool parseKnobValue(const std::string& text, double& value)
{
    if (text.empty() || text.size() > 32)
        return false;

    // Plain decimal notation only: strtod alone would also take "inf", "nan" and hex floats.
    for (const char c : text)
    {
        const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
        if (!allowed)
            return false;
    }

    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed: "1.2.3" stops at the second '.' and "1e" stops at 'e', so
    // both fail. isfinite rejects overflow such as "1e999", for which strtod returns HUGE_VAL.
    return end == text.c_str() + text.size() && std::isfinite(value);
}
} // namespace

bool parseKnobQuery(const std::string& query, KnobQuery& result, std::string& error)
{
    // Cleared first, so a failed call never leaves an earlier query's pairs behind.
    result = {};
    if (query.empty())
    {
        error = "empty query";
        return false;
    }

    const std::vector<std::string> parts = splitOnSlash(query);
    if (parts.size() % 2 != 0)
    {
        error = "odd number of parts";
        return false;
    }

    for (size_t i = 0; i < parts.size(); i += 2)
    {
        int id = 0;
        double value = 0.0;
        if (!parseKnobId(parts[i], id))
        {
            error = "bad knob id '" + parts[i] + "'";
            result = {};
            return false;
        }
        if (!parseKnobValue(parts[i + 1], value))
        {
            error = "bad value '" + parts[i + 1] + "'";
            result = {};
            return false;
        }
        // Keeps the received texts next to the parsed numbers; e.g. "2/127.5" stores ("2","127.5")
        // and (2, 127.5).
        result.rawPairs.emplace_back(parts[i], parts[i + 1]);
        result.values.emplace_back(id, value);
    }

    return true;
}

} // namespace sva::unit
