/*
 * Gives tests C-ABI clap event lists and streams backed by C++ objects: each constructor puts this
 * into the C struct's ctx and static functions into its callbacks, which cast ctx back to the
 * object. InputEvents keeps aligned copies of events for the plug-in to read; OutputEvents records
 * what the plug-in pushes, up to a capacity. The two memory streams move at most maxPerCall bytes
 * per call and can fail, stall or over-report on a chosen 0-based call number. The C structs only
 * work while the object stays where it was built, because ctx points at it.
 */
#include "tests/clap/HostEventLists.h"

#include <algorithm>
#include <cstring>

namespace sva::test::clap
{

InputEvents::InputEvents()
{
    events.ctx = this;
    events.size = sizeOf;
    events.get = get;
}

void InputEvents::addParamValue (clap_id id, double value, void* cookie, std::uint32_t time)
{
    clap_event_param_value_t event {};
    // Flags 0; the header's size is the whole param-value event, so readers can check it before
    // casting.
    event.header = { (std::uint32_t) sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = id;
    event.cookie = cookie;
    // -1 in note, port, channel and key is the CLAP wildcard, so the value applies to the
    // parameter as a whole.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    addRaw (event.header, sizeof (event));
}

void InputEvents::addRaw (const clap_event_header_t& header, std::size_t size)
{
    // Size rounded up to 8-byte words, zero-filled: a 20-byte event takes 3 words (24 bytes), and
    // the uint64 storage keeps the header and its double fields aligned.
    std::vector<std::uint64_t> copy ((size + 7) / 8, 0);
    // Copies size bytes starting at header, so header must begin an event at least that large.
    std::memcpy (copy.data(), &header, size);
    storage.push_back (std::move (copy));
}

std::uint32_t InputEvents::sizeOf (const clap_input_events_t* list)
{
    return (std::uint32_t) static_cast<InputEvents*> (list->ctx)->storage.size();
}

const clap_event_header_t* InputEvents::get (const clap_input_events_t* list, std::uint32_t index)
{
    auto& storage = static_cast<InputEvents*> (list->ctx)->storage;
    // An index past the end yields nullptr instead of reading outside storage.
    if (index >= storage.size())
        return nullptr;
    return reinterpret_cast<const clap_event_header_t*> (storage[index].data());
}

OutputEvents::OutputEvents (std::size_t capacityIn) : capacity (capacityIn)
{
    events.ctx = this;
    events.try_push = tryPush;
}

bool OutputEvents::tryPush (const clap_output_events_t* list, const clap_event_header_t* event)
{
    auto& self = *static_cast<OutputEvents*> (list->ctx);
    // Refuses once capacity events are held, like a full host queue, and refuses a null event;
    // nothing is recorded for a refusal.
    if (self.captured.size() >= self.capacity || event == nullptr)
        return false;

    CapturedEvent captured;
    captured.type = event->type;
    captured.flags = event->flags;

    // Fields beyond the header are read only for core-space events whose declared size covers the
    // full struct; any other event keeps type and flags with paramId left at CLAP_INVALID_ID.
    if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE
        && event->size >= sizeof (clap_event_param_value_t))
    {
        const auto* value = reinterpret_cast<const clap_event_param_value_t*> (event);
        captured.paramId = value->param_id;
        captured.value = value->value;
        captured.cookie = value->cookie;
    }
    else if (event->space_id == CLAP_CORE_EVENT_SPACE_ID
             && (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
             && event->size >= sizeof (clap_event_param_gesture_t))
    {
        captured.paramId = reinterpret_cast<const clap_event_param_gesture_t*> (event)->param_id;
    }

    self.captured.push_back (captured);
    return true;
}

MemoryOutputStream::MemoryOutputStream (std::size_t maxPerCallIn) : maxPerCall (maxPerCallIn)
{
    ostream.ctx = this;
    ostream.write = write;
}

std::int64_t MemoryOutputStream::write (const clap_ostream_t* stream, const void* buffer, std::uint64_t size)
{
    auto& self = *static_cast<MemoryOutputStream*> (stream->ctx);
    // calls counts every call, failing ones included; since it starts at 0, the -1 defaults never
    // match.
    const auto call = self.calls++;
    if (call == self.failOnCall)
        return -1;
    if (call == self.zeroOnCall)
        return 0;

    // A write larger than maxPerCall is cut short, and the return value says how much was taken.
    const auto count = (std::size_t) std::min<std::uint64_t> (size, self.maxPerCall);
    self.data.append (static_cast<const char*> (buffer), count);
    return (std::int64_t) count;
}

MemoryInputStream::MemoryInputStream (std::string dataIn, std::size_t maxPerCallIn)
    : data (std::move (dataIn)), maxPerCall (maxPerCallIn)
{
    istream.ctx = this;
    istream.read = read;
}

std::int64_t MemoryInputStream::read (const clap_istream_t* stream, void* buffer, std::uint64_t size)
{
    auto& self = *static_cast<MemoryInputStream*> (stream->ctx);
    const auto call = self.calls++;
    if (call == self.failOnCall)
        return -1;

    // The smallest of the request, the per-call cap and what is left; at the end of data this is
    // 0, which reports end of stream.
    const auto count = (std::size_t) std::min<std::uint64_t> ({ size, (std::uint64_t) self.maxPerCall,
                                                                (std::uint64_t) (self.data.size() - self.position) });
    std::memcpy (buffer, self.data.data() + self.position, count);
    self.position += count;

    // Only when bytes were copied, so the end of the data still reports 0.
    if (self.overReport && count > 0)
        return (std::int64_t) size + 1;

    return (std::int64_t) count;
}

} // namespace sva::test::clap
