#pragma once

#include <cstddef>
#include <cstdint>

/** One entry point per input surface. Each takes arbitrary bytes, feeds them through the plug-in's own code
    for that surface and aborts when a promise of that code is broken (a refused document that still changed
    the state, a serial number with control characters, a port no socket can bind...). Sanitizers catch the
    rest. libFuzzer calls them through FuzzerMain.cpp; the replay test calls them with the stored inputs. */
int svaFuzzReport (const std::uint8_t* data, std::size_t size);
int svaFuzzHttp (const std::uint8_t* data, std::size_t size);
int svaFuzzInfo (const std::uint8_t* data, std::size_t size);
int svaFuzzDinfo (const std::uint8_t* data, std::size_t size);
int svaFuzzDiscovery (const std::uint8_t* data, std::size_t size);
int svaFuzzPreset (const std::uint8_t* data, std::size_t size);
int svaFuzzHostState (const std::uint8_t* data, std::size_t size);
int svaFuzzSettings (const std::uint8_t* data, std::size_t size);
int svaFuzzFolders (const std::uint8_t* data, std::size_t size);
int svaFuzzXmlReader (const std::uint8_t* data, std::size_t size);
int svaFuzzParameterText (const std::uint8_t* data, std::size_t size);
