#pragma once

#include "formats/clap/ClapAbi.h"

#include <cstring>

namespace sva::clap
{

// Hosts store the plug-in id and the parameter ids in projects and automation lanes: once released,
// none of these may ever change.
inline constexpr const char* pluginId = "com.morvane.sva2";
inline constexpr const char* pluginName = "SollvaraV2";
inline constexpr const char* pluginVendor = "Morvane";
inline constexpr const char* pluginUrl = "https://www.morvane.com";
inline constexpr const char* pluginVersion = "2.0.3";
inline constexpr const char* pluginDescription = "Remote control for the Sollvara hardware reverb";

/** The CLAP id of each processor parameter. A knob's id is its knob number; the style switch has an id of
    its own outside the knob numbers. */
struct ParamIdEntry
{
    const char* juceId;
    clap_id clapId;
};

inline constexpr ParamIdEntry paramIdTable[] = {
    { "0", 0 }, { "1", 1 }, { "2", 2 }, { "3", 3 }, { "4", 4 }, { "5", 5 }, { "6", 6 }, { "7", 7 },
    { "sva_style_green", 100 },
};

/** Ids for processor parameters missing from the table start here, after their index in the processor. */
inline constexpr clap_id unlistedParamIdBase = 1000;

inline clap_id clapIdForParameter (const char* juceId, int processorIndex)
{
    for (const auto& entry : paramIdTable)
        if (std::strcmp (entry.juceId, juceId) == 0)
            return entry.clapId;

    return unlistedParamIdBase + (clap_id) processorIndex;
}

} // namespace sva::clap
