#pragma once

#include "formats/clap/ClapAbi.h"
#include "formats/clap/ParamEventQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace sva::clap
{

/** Presents the processor's parameters to a CLAP host: fixed ids, plain ranges, texts, and the two event
    directions (host events applied to the processor; the plug-in's own changes queued for the host). */
class ParameterBridge
{
public:
    struct Record
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        juce::RangedAudioParameter* ranged = nullptr; // null for parameters without a plain range
        clap_id id = CLAP_INVALID_ID;
        std::uint32_t index = 0;
        std::uint32_t flags = 0;
        double minValue = 0.0, maxValue = 1.0, defaultValue = 0.0;
    };

    explicit ParameterBridge (juce::AudioProcessor& processor);

    std::uint32_t count() const noexcept { return (std::uint32_t) records.size(); }
    bool getInfo (std::uint32_t index, clap_param_info_t& info) const;
    bool getValue (clap_id id, double& value) const;
    bool valueToText (clap_id id, double value, char* buffer, std::uint32_t capacity) const;
    bool textToValue (clap_id id, const char* text, double& value) const;

    /** Applies the host's parameter events (process, or flush). */
    void applyHostEvents (const clap_input_events_t* events);

    /** Sends the plug-in's own queued changes to the host (process, or flush). */
    void sendQueuedEvents (const clap_output_events_t* events);

    /** Called by the processor listener for a change the plug-in made itself. Returns true when something
        was queued, so that the caller can ask the host for a flush. */
    bool queueValueChange (int processorIndex, float normalisedValue);
    bool queueGesture (int processorIndex, bool starting);

    const Record* findById (clap_id id) const noexcept;
    const Record* findByIndex (int processorIndex) const noexcept;

    /** Marks the calling thread as applying changes on the host's behalf, so that those changes are not
        sent back to the host as the plug-in's own. */
    struct ScopedHostChange
    {
        ScopedHostChange() noexcept;
        ~ScopedHostChange() noexcept;
        bool previous;
    };

    /** Marks the calling thread as inside process/flush, where the host must not be called back. */
    struct ScopedAudioCallback
    {
        ScopedAudioCallback() noexcept;
        ~ScopedAudioCallback() noexcept;
        bool previous;
    };

    static bool isApplyingHostChange() noexcept;
    static bool isInsideAudioCallback() noexcept;

private:
    const Record* findForEvent (const clap_event_param_value_t& event) const noexcept;
    static double plainFromNormalised (const Record& record, float normalised) noexcept;
    static float normalisedFromPlain (const Record& record, double plain) noexcept;
    double currentPlainValue (const Record& record) const noexcept;

    std::vector<Record> records;
    ParamEventQueue outgoing;
};

} // namespace sva::clap
