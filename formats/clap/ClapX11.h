#pragma once

namespace sva::clap
{

/** True when the framework could open its connection to the X server (message thread only). */
bool x11DisplayAvailable();

} // namespace sva::clap
