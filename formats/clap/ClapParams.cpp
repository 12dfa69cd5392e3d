/*
 * Maps the processor's parameters onto CLAP's params extension. The constructor builds one Record
 * per processor parameter, in processor order, holding its CLAP id, plain range, default and
 * flags. Queries find records by id, by processor index, or by the cookie given to the host. Host
 * value events go in through applyHostEvents under a thread-local flag, so listeners can tell host
 * changes from the plug-in's own. Changes and gestures from the plug-in side are pushed into the
 * outgoing queue and drained into the host's output list by sendQueuedEvents. A plain value is the
 * parameter's range value when the parameter is ranged, otherwise its normalised 0..1 value.
 */
#include "formats/clap/ClapParams.h"
#include "formats/clap/ClapIdentity.h"
#include "modules/bounded_text/BoundedText.h"

#include <cmath>
#include <cstring>

namespace sva::clap
{
namespace
{
// Trivially destructible, so they do not keep the DSO from unloading.
thread_local bool applyingHostChange = false;
// Set for the span of an audio callback on its own thread. queueValueChange and queueGesture read
// it.
thread_local bool insideAudioCallback = false;

// Example: capacity 4 and "ab" plus a two-byte character is 4 bytes. length becomes 3, and the
// byte there is a continuation byte, so length steps back to 2 and "ab" is copied. Zero capacity
// writes nothing.
void copyString (char* destination, std::size_t capacity, const juce::String& text)
{
    if (capacity == 0)
        return;

    // Never cut a UTF-8 sequence in half.
    auto utf8 = text.toUTF8();
    std::size_t length = std::strlen (utf8.getAddress());
    if (length >= capacity)
    {
        length = capacity - 1;
        while (length > 0 && (((unsigned char) utf8.getAddress()[length]) & 0xc0) == 0x80)
            --length;
    }

    std::memcpy (destination, utf8.getAddress(), length);
    destination[length] = 0;
}
} // namespace

// Each scope restores the previous value instead of clearing the flag, so nested scopes keep the
// outer state.
ParameterBridge::ScopedHostChange::ScopedHostChange() noexcept : previous (applyingHostChange) { applyingHostChange = true; }
ParameterBridge::ScopedHostChange::~ScopedHostChange() noexcept { applyingHostChange = previous; }
ParameterBridge::ScopedAudioCallback::ScopedAudioCallback() noexcept : previous (insideAudioCallback) { insideAudioCallback = true; }
ParameterBridge::ScopedAudioCallback::~ScopedAudioCallback() noexcept { insideAudioCallback = previous; }
bool ParameterBridge::isApplyingHostChange() noexcept { return applyingHostChange; }
bool ParameterBridge::isInsideAudioCallback() noexcept { return insideAudioCallback; }

// The outgoing queue is sized by the parameter count.
ParameterBridge::ParameterBridge (juce::AudioProcessor& processor)
    : outgoing ((std::size_t) processor.getParameters().size())
{
    const auto& parameters = processor.getParameters();
    records.reserve ((std::size_t) parameters.size());

    for (int index = 0; index < parameters.size(); ++index)
    {
        Record record;
        record.parameter = parameters[index];
        record.ranged = dynamic_cast<juce::RangedAudioParameter*> (record.parameter);
        record.index = (std::uint32_t) index;

        juce::String juceId;
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (record.parameter))
            juceId = withId->getParameterID();
        // A parameter not in the table gets 1000 plus its index, so index 9 gets id 1009.
        record.id = clapIdForParameter (juceId.toRawUTF8(), index);

        if (record.ranged != nullptr)
        {
            const auto& range = record.ranged->getNormalisableRange();
            record.minValue = range.start;
            record.maxValue = range.end;
        }
        // The default is stored in plain units, like min and max.
        record.defaultValue = plainFromNormalised (record, record.parameter->getDefaultValue());

        if (record.parameter->isAutomatable())
            record.flags |= CLAP_PARAM_IS_AUTOMATABLE;
        if (record.parameter->isBoolean() || record.parameter->isDiscrete())
            record.flags |= CLAP_PARAM_IS_STEPPED;

        records.push_back (record);
    }
}

// A ranged parameter converts through its range. Any other parameter only clamps to 0..1.
double ParameterBridge::plainFromNormalised (const Record& record, float normalised) noexcept
{
    if (record.ranged != nullptr)
        return (double) record.ranged->convertFrom0to1 (normalised);

    return (double) juce::jlimit (0.0f, 1.0f, normalised);
}

float ParameterBridge::normalisedFromPlain (const Record& record, double plain) noexcept
{
    // Clamps first, so an out-of-range host value lands on the nearest end before conversion.
    const auto clamped = juce::jlimit (record.minValue, record.maxValue, plain);

    if (record.ranged != nullptr)
        return record.ranged->convertTo0to1 ((float) clamped);

    return (float) clamped;
}

double ParameterBridge::currentPlainValue (const Record& record) const noexcept
{
    return plainFromNormalised (record, record.parameter->getValue());
}

// Linear search in which the first match wins. A duplicate id would hide the later record.
const ParameterBridge::Record* ParameterBridge::findById (clap_id id) const noexcept
{
    for (const auto& record : records)
        if (record.id == id)
            return &record;

    return nullptr;
}

const ParameterBridge::Record* ParameterBridge::findByIndex (int processorIndex) const noexcept
{
    if (processorIndex < 0 || (std::size_t) processorIndex >= records.size())
        return nullptr;

    return &records[(std::size_t) processorIndex];
}

// The cookie must fall inside records and on the start of a Record. A cookie from elsewhere fails
// that check, and the lookup falls back to the id.
const ParameterBridge::Record* ParameterBridge::findForEvent (const clap_event_param_value_t& event) const noexcept
{
    // A cookie is only a shortcut: trust it when it points at one of our records and agrees with the id.
    const auto cookie = reinterpret_cast<std::uintptr_t> (event.cookie);
    const auto first = reinterpret_cast<std::uintptr_t> (records.data());
    const auto end = reinterpret_cast<std::uintptr_t> (records.data() + records.size());
    if (cookie >= first && cookie < end && (cookie - first) % sizeof (Record) == 0)
    {
        const auto& record = records[(cookie - first) / sizeof (Record)];
        if (record.id == event.param_id)
            return &record;
    }

    return findById (event.param_id);
}

// index is the position in records, which is processor order. The cookie is the record's address,
// which stays valid while records is not resized.
bool ParameterBridge::getInfo (std::uint32_t index, clap_param_info_t& info) const
{
    if (index >= records.size())
        return false;

    const auto& record = records[index];
    std::memset (&info, 0, sizeof (info));
    info.id = record.id;
    info.flags = record.flags;
    info.cookie = const_cast<Record*> (&record);
    // getName is limited to the field's length, and copyString then cuts at a character boundary.
    copyString (info.name, sizeof (info.name), record.parameter->getName ((int) sizeof (info.name) - 1));
    info.module[0] = 0;
    info.min_value = record.minValue;
    info.max_value = record.maxValue;
    info.default_value = record.defaultValue;
    return true;
}

bool ParameterBridge::getValue (clap_id id, double& value) const
{
    const auto* record = findById (id);
    if (record == nullptr)
        return false;

    value = currentPlainValue (*record);
    return true;
}

// The value is clamped and normalised before getText, so an out-of-range value shows as its
// nearest end.
bool ParameterBridge::valueToText (clap_id id, double value, char* buffer, std::uint32_t capacity) const
{
    const auto* record = findById (id);
    if (record == nullptr || buffer == nullptr || capacity == 0 || ! std::isfinite (value))
        return false;

    const auto normalised = normalisedFromPlain (*record, value);
    copyString (buffer, capacity, record->parameter->getText (normalised, (int) capacity - 1));
    return true;
}

bool ParameterBridge::textToValue (clap_id id, const char* text, double& value) const
{
    const auto* record = findById (id);
    if (record == nullptr || text == nullptr)
        return false;

    const auto trimmed = juce::String::fromUTF8 (text).trim();
    // A text that reads as NaN has no nearest end of the range: it is refused, and the host can tell its
    // user so. Every other text goes through the parameter's own bounded reader, which clamps it.
    if (trimmed.isEmpty() || std::isnan (MVW::BoundedText::readNumber (trimmed)))
        return false;

    // getValueForText returns a normalised value, which is converted back to plain units.
    const auto normalised = record->parameter->getValueForText (trimmed);
    if (! std::isfinite (normalised))
        return false;

    value = plainFromNormalised (*record, normalised);
    return true;
}

// Skips non-core events, other event types, events shorter than a param-value event, unknown ids
// and non-finite values. The host-change flag covers the whole loop.
void ParameterBridge::applyHostEvents (const clap_input_events_t* events)
{
    if (events == nullptr || events->size == nullptr || events->get == nullptr)
        return;

    const ScopedHostChange hostChange;
    const auto total = events->size (events);

    for (std::uint32_t i = 0; i < total; ++i)
    {
        const auto* header = events->get (events, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE
            || header->size < sizeof (clap_event_param_value_t))
            continue;

        const auto& event = *reinterpret_cast<const clap_event_param_value_t*> (header);
        const auto* record = findForEvent (event);
        if (record == nullptr || ! std::isfinite (event.value))
            continue;

        // The same path as every other format: the processor's listeners (and so the unit) hear of it.
        const auto normalised = normalisedFromPlain (*record, event.value);
        // setValue alone does not notify listeners; the explicit send does.
        record->parameter->setValue (normalised);
        record->parameter->sendValueChangedMessageToListeners (normalised);
    }
}

// Each item becomes a value or gesture event, and the callback returns try_push's result. The
// queue also gets a way to read a parameter's current plain value by index.
void ParameterBridge::sendQueuedEvents (const clap_output_events_t* events)
{
    if (events == nullptr || events->try_push == nullptr)
        return;

    outgoing.drain (
        [this, events] (const ParamEventQueue::Item& item)
        {
            const auto& record = records[item.paramIndex];

            if (item.kind == ParamEventQueue::Kind::value)
            {
                clap_event_param_value_t event {};
                // Fields are size, time 0, core space, type and flags 0.
                event.header = { (std::uint32_t) sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
                event.param_id = record.id;
                event.cookie = const_cast<Record*> (&record);
                // The -1 fields are CLAP wildcards: the value applies to every note, port, channel
                // and key.
                event.note_id = -1;
                event.port_index = -1;
                event.channel = -1;
                event.key = -1;
                event.value = item.value;
                return events->try_push (events, &event.header);
            }

            clap_event_param_gesture_t event {};
            const auto type = item.kind == ParamEventQueue::Kind::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                               : CLAP_EVENT_PARAM_GESTURE_END;
            event.header = { (std::uint32_t) sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            event.param_id = record.id;
            return events->try_push (events, &event.header);
        },
        [this] (std::uint32_t index) { return currentPlainValue (records[index]); });
}

// An index outside the records returns false. The push's second argument is true only outside an
// audio callback on this thread.
bool ParameterBridge::queueValueChange (int processorIndex, float normalisedValue)
{
    const auto* record = findByIndex (processorIndex);
    if (record == nullptr)
        return false;

    outgoing.push ({ ParamEventQueue::Kind::value, record->index, plainFromNormalised (*record, normalisedValue) },
                   ! insideAudioCallback);
    return true;
}

// Gestures go into the same queue as values, so a begin, its values and its end keep their
// relative order.
bool ParameterBridge::queueGesture (int processorIndex, bool starting)
{
    const auto* record = findByIndex (processorIndex);
    if (record == nullptr)
        return false;

    outgoing.push ({ starting ? ParamEventQueue::Kind::gestureBegin : ParamEventQueue::Kind::gestureEnd, record->index, 0.0 },
                   ! insideAudioCallback);
    return true;
}

} // namespace sva::clap
