#pragma once

#include "formats/clap/ClapAbi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sva::test::clap
{

/** Events a host hands to the plug-in in process or flush. */
class InputEvents
{
public:
    InputEvents();

    void addParamValue (clap_id id, double value, void* cookie = nullptr, std::uint32_t time = 0);
    /** Any raw event, e.g. one from another event space or of a type the plug-in ignores. */
    void addRaw (const clap_event_header_t& header, std::size_t size);

    const clap_input_events_t* list() const { return &events; }

private:
    static std::uint32_t sizeOf (const clap_input_events_t* list);
    static const clap_event_header_t* get (const clap_input_events_t* list, std::uint32_t index);

    std::vector<std::vector<std::uint64_t>> storage; // 8-byte aligned copies
    clap_input_events_t events {};
};

/** What the plug-in pushes back. */
struct CapturedEvent
{
    std::uint16_t type = 0;
    clap_id paramId = CLAP_INVALID_ID;
    double value = 0.0;
    std::uint32_t flags = 0;
    void* cookie = nullptr;
};

class OutputEvents
{
public:
    /** capacity: how many events try_push accepts before refusing (a full host queue). */
    explicit OutputEvents (std::size_t capacity = 100000);

    const clap_output_events_t* list() const { return &events; }
    std::vector<CapturedEvent> captured;
    std::size_t capacity;

private:
    static bool tryPush (const clap_output_events_t* list, const clap_event_header_t* event);
    clap_output_events_t events {};
};

/** In-memory streams that hand over at most maxPerCall bytes per call and can fail on purpose. */
class MemoryOutputStream
{
public:
    explicit MemoryOutputStream (std::size_t maxPerCall = SIZE_MAX);

    const clap_ostream_t* stream() const { return &ostream; }
    std::string data;
    std::size_t maxPerCall;
    int failOnCall = -1;  // the call number (0-based) that returns -1
    int zeroOnCall = -1;  // the call number that returns 0
    int calls = 0;

private:
    static std::int64_t write (const clap_ostream_t* stream, const void* buffer, std::uint64_t size);
    clap_ostream_t ostream {};
};

class MemoryInputStream
{
public:
    MemoryInputStream (std::string data, std::size_t maxPerCall = SIZE_MAX);

    const clap_istream_t* stream() const { return &istream; }
    std::string data;
    std::size_t position = 0;
    std::size_t maxPerCall;
    int failOnCall = -1;
    bool overReport = false; // claim more bytes than asked for
    int calls = 0;

private:
    static std::int64_t read (const clap_istream_t* stream, void* buffer, std::uint64_t size);
    clap_istream_t istream {};
};

} // namespace sva::test::clap
