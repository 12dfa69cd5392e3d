#pragma once

namespace sva::clap
{

/** The plug-in's extension table for an id, or null: static tables, valid for the DSO's lifetime. */
const void* pluginExtension (const char* id);

} // namespace sva::clap
