#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sva::unit
{

/** The query of a "/knob?" request: knob IDs and values joined by '/', e.g. "2/127.5/4/3". */
struct KnobQuery
{
    std::vector<std::pair<std::string, std::string>> rawPairs; // the texts as received
    std::vector<std::pair<int, double>> values;                // the same pairs, parsed
};

/** Splits and checks the query. Every pair must be a knob ID 0..7 (decimal digits) and a finite decimal
    number; an empty query, an odd number of parts or any bad part rejects the whole request, so that a
    faulty sender is noticed instead of half applied. */
bool parseKnobQuery(const std::string& query, KnobQuery& result, std::string& error);

} // namespace sva::unit
