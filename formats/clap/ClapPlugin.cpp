/*
 * Puts a framework AudioProcessor behind the clap_plugin_t a CLAP host holds, and carries the
 * host's lifecycle, audio and extension calls through to it. Each C entry point gets its instance
 * back from plugin_data and forwards the call. The host's calls run in order: create, init
 * (framework start-up, host extensions, event loop, processor, bridges), activate, process,
 * deactivate, and finally destroy, which deletes the instance. Processor listener callbacks run on
 * any thread and only queue parameter events or set atomic flags. Queued parameter events go out
 * at the end of process or flush, and the flags are turned into host calls later in
 * on_main_thread.
 */
#include "formats/clap/ClapPlugin.h"
#include "formats/clap/ClapExtensions.h"
#include "formats/clap/ClapGui.h"
#include "formats/clap/ClapParams.h"
#include "formats/clap/ClapState.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace sva::clap
{
namespace
{

// The C entry points of clap_plugin_t: each finds its instance and forwards the call.
bool pluginInit (const clap_plugin_t* p)
{
    // from gives null for a null pointer, so init is refused rather than dereferencing it.
    auto* self = ClapPlugin::from (p);
    return self != nullptr && self->init();
}

void pluginDestroy (const clap_plugin_t* p)
{
    if (auto* self = ClapPlugin::from (p))
        self->destroy();
}

bool pluginActivate (const clap_plugin_t* p, double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    auto* self = ClapPlugin::from (p);
    return self != nullptr && self->activate (sampleRate, minFrames, maxFrames);
}

void pluginDeactivate (const clap_plugin_t* p)
{
    if (auto* self = ClapPlugin::from (p))
        self->deactivate();
}

bool pluginStartProcessing (const clap_plugin_t* p)
{
    auto* self = ClapPlugin::from (p);
    return self != nullptr && self->startProcessing();
}

void pluginStopProcessing (const clap_plugin_t* p)
{
    if (auto* self = ClapPlugin::from (p))
        self->stopProcessing();
}

void pluginReset (const clap_plugin_t* p)
{
    if (auto* self = ClapPlugin::from (p))
        self->reset();
}

clap_process_status pluginProcess (const clap_plugin_t* p, const clap_process_t* process)
{
    // A null process block is reported as an error rather than dereferenced.
    auto* self = ClapPlugin::from (p);
    if (self == nullptr || process == nullptr)
        return CLAP_PROCESS_ERROR;

    return self->process (*process);
}

const void* pluginGetExtension (const clap_plugin_t*, const char* id)
{
    // The lookup takes only the id, so every instance answers with the same tables.
    return pluginExtension (id);
}

void pluginOnMainThread (const clap_plugin_t* p)
{
    if (auto* self = ClapPlugin::from (p))
        self->onMainThread();
}

} // namespace

const clap_plugin_t* ClapPlugin::create (const clap_host_t& host, const clap_plugin_descriptor_t& descriptor)
{
    // No exception may cross the C boundary, so an allocation or constructor failure becomes a
    // null plugin.
    try
    {
        auto* self = new ClapPlugin (host, descriptor);
        // The host gets the embedded struct, whose plugin_data leads back here; the instance lives
        // until destroy deletes it.
        return &self->plugin;
    }
    catch (...)
    {
        return nullptr;
    }
}

ClapPlugin* ClapPlugin::from (const clap_plugin_t* p) noexcept
{
    return p != nullptr ? static_cast<ClapPlugin*> (p->plugin_data) : nullptr;
}

ClapPlugin::ClapPlugin (const clap_host_t& hostIn, const clap_plugin_descriptor_t& descriptor)
    : host (hostIn)
{
    // Only the address is kept, so the descriptor must outlive the instance.
    plugin.desc = &descriptor;
    plugin.plugin_data = this;
    plugin.init = pluginInit;
    plugin.destroy = pluginDestroy;
    plugin.activate = pluginActivate;
    plugin.deactivate = pluginDeactivate;
    plugin.start_processing = pluginStartProcessing;
    plugin.stop_processing = pluginStopProcessing;
    plugin.reset = pluginReset;
    plugin.process = pluginProcess;
    plugin.get_extension = pluginGetExtension;
    plugin.on_main_thread = pluginOnMainThread;
}

ClapPlugin::~ClapPlugin() = default;

template <typename Extension>
const Extension* ClapPlugin::hostExtension (const char* id) const
{
    // A host without get_extension offers no extensions at all, so every lookup gives null.
    if (host.get_extension == nullptr)
        return nullptr;

    return static_cast<const Extension*> (host.get_extension (&host, id));
}

bool ClapPlugin::init()
{
    // A set initialiser means an earlier init got at least this far.
    if (juceInitialiser != nullptr)
        return false; // init twice: the host is confused, refuse rather than guess

    try
    {
        // The host's main thread becomes the framework's message thread; its loop then drives ours.
        juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        hostParams = hostExtension<clap_host_params_t> (SVA_CLAP_EXT_PARAMS);
        hostState = hostExtension<clap_host_state_t> (SVA_CLAP_EXT_STATE);
        hostGui = hostExtension<clap_host_gui_t> (SVA_CLAP_EXT_GUI);
        hostLatency = hostExtension<clap_host_latency_t> (SVA_CLAP_EXT_LATENCY);
        // The event loop client learns the host and, outside Windows, its descriptor and timer
        // support, before it is attached.
        loopClient.host = &host;
#if ! defined(_WIN32)
        // Windows needs neither: the host pumps the main thread's window messages, which carry ours.
        loopClient.fdSupport = hostExtension<clap_host_posix_fd_support_t> (SVA_CLAP_EXT_POSIX_FD_SUPPORT);
        loopClient.timerSupport = hostExtension<clap_host_timer_support_t> (SVA_CLAP_EXT_TIMER_SUPPORT);
#endif

        HostEventLoop::attach (loopClient);
        // Recorded at once, so destroy detaches even if a later step fails or throws.
        attachedToLoop = true;

        // CLAP is not one of the framework's own wrapper types.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor.reset (::createPluginFilter());
        // A failed init leaves the loop attached; destroy undoes it.
        if (processor == nullptr)
            return false;

        parameters = std::make_unique<ParameterBridge> (*processor);
        guiBridge = std::make_unique<GuiBridge> (*processor, host, hostGui);
        // This is the baseline against which the main-thread latency check compares.
        reportedLatency = processor->getLatencySamples();
        // Added last, once the parameter bridge exists for the callbacks to use.
        processor->addListener (this);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

void ClapPlugin::destroy()
{
    // The editor bridge goes first, while the processor it was built on still exists.
    guiBridge.reset();

    if (active)
        deactivate();

    // The listener is removed before the bridge is freed, so no callback can reach a freed bridge.
    if (processor != nullptr)
        processor->removeListener (this);

    parameters.reset();
    processor.reset();

    // The loop lets go of the host's descriptors and timers before the last framework user shuts it down.
    if (attachedToLoop)
        HostEventLoop::detach (loopClient);

    juceInitialiser.reset();
    // Nothing may touch a member after this; the host's clap_plugin_t pointer is no longer valid.
    delete this;
}

bool ClapPlugin::activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames)
{
    // Refuses a second activation, NaN, infinite or non-positive rates, a zero maximum and an
    // inverted frame range.
    if (processor == nullptr || active || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || maxFrames == 0
        || minFrames > maxFrames)
        return false;

    // Clamped to int for the framework: a maximum of 4294967295 frames becomes 2147483647.
    const auto blockSize = (int) std::min<std::uint32_t> (maxFrames, (std::uint32_t) std::numeric_limits<int>::max());
    // At least two channels, so a mono-in, mono-out processor still gets a stereo scratch buffer.
    const auto channels = juce::jmax (2, processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());

    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    // The scratch buffer holds one largest block; processAudio's fallback path works in slices of
    // this size.
    scratch.setSize (channels, blockSize);
    // Space is reserved here; during processing the buffer is only cleared.
    midi.ensureSize (256);
    // Read again after prepareToPlay, which may change the latency, so the restart check compares
    // against the running value.
    reportedLatency = processor->getLatencySamples();
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    if (! active)
        return;

    // Processing ends with activation even if stop_processing was never called.
    active = false;
    processing = false;
    processor->releaseResources();
}

bool ClapPlugin::startProcessing()
{
    if (! active)
        return false;

    processing = true;
    return true;
}

void ClapPlugin::stopProcessing()
{
    processing = false;
}

void ClapPlugin::reset()
{
    if (processor != nullptr)
        processor->reset();
}

clap_process_status ClapPlugin::process (const clap_process_t& p)
{
    if (processor == nullptr || ! active)
        return CLAP_PROCESS_ERROR;

    // While this marker lives, requestFlushFromHost sends no request_flush, since sendQueuedEvents
    // below empties the queue anyway.
    const ParameterBridge::ScopedAudioCallback audioCallback;
    // Host events are applied before the audio, so this block already uses the new values.
    parameters->applyHostEvents (p.in_events);
    processAudio (p);

    // Cleared before the queue is sent: a change queued after this point asks for a new flush.
    flushRequested.store (false);
    parameters->sendQueuedEvents (p.out_events);
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::processAudio (const clap_process_t& p)
{
    // Same clamp as in activate.
    const auto frames = (int) std::min<std::uint32_t> (p.frames_count, (std::uint32_t) std::numeric_limits<int>::max());
    if (frames <= 0)
        return;

    // Only the first port in each direction is used, matching audioPortCount's at most one.
    const auto* input = p.audio_inputs_count > 0 && p.audio_inputs != nullptr ? &p.audio_inputs[0] : nullptr;
    auto* output = p.audio_outputs_count > 0 && p.audio_outputs != nullptr ? &p.audio_outputs[0] : nullptr;

    // Null for a missing buffer, for a buffer without 32-bit data, or for a channel past its
    // count.
    auto channelOf = [] (const clap_audio_buffer_t* buffer, int channel) -> float*
    {
        if (buffer == nullptr || buffer->data32 == nullptr || (std::uint32_t) channel >= buffer->channel_count)
            return nullptr;
        return buffer->data32[channel];
    };

    const auto channels = scratch.getNumChannels();
    // The direct path needs every one of our channels in the output: a stereo scratch with stereo
    // output goes direct, with mono output it goes through scratch.
    bool direct = output != nullptr && output->data32 != nullptr && (int) output->channel_count >= channels;
    for (int c = 0; direct && c < channels; ++c)
        direct = channelOf (output, c) != nullptr;

    // The processor's callback lock is held for the whole block on both paths.
    const juce::ScopedLock callbackLock (processor->getCallbackLock());

    if (direct)
    {
        // Output first holds the input (the host may hand us the same buffers for both), then the
        // processor works on it in place, as every format does.
        for (int c = 0; c < channels; ++c)
        {
            auto* out = channelOf (output, c);
            const auto* in = channelOf (input, c);
            // A missing input channel is processed as silence; memmove allows the two buffers to
            // overlap.
            if (in == nullptr)
                std::fill (out, out + frames, 0.0f);
            else if (in != out)
                std::memmove (out, in, sizeof (float) * (std::size_t) frames);
        }

        // Wraps the host's own pointers; no samples are copied.
        juce::AudioBuffer<float> buffer (output->data32, channels, frames);
        midi.clear();
        // A suspended processor produces silence instead of running.
        if (processor->isSuspended())
            buffer.clear();
        else
            processor->processBlock (buffer, midi);
        return;
    }

    // A host layout that does not match ours: go through the scratch buffer, block by block.
    for (int start = 0; start < frames; start += scratch.getNumSamples())
    {
        const auto count = std::min (frames - start, scratch.getNumSamples());
        juce::AudioBuffer<float> buffer (scratch.getArrayOfWritePointers(), channels, count);

        for (int c = 0; c < channels; ++c)
        {
            if (const auto* in = channelOf (input, c))
                buffer.copyFrom (c, 0, in + start, count);
            else
                buffer.clear (c, 0, count);
        }

        midi.clear();
        if (processor->isSuspended())
            buffer.clear();
        else
            processor->processBlock (buffer, midi);

        // Output channels past the processor's count are zeroed, and missing output pointers are
        // skipped.
        for (int c = 0; output != nullptr && c < (int) output->channel_count; ++c)
            if (auto* out = channelOf (output, c))
            {
                if (c < channels)
                    std::memcpy (out + start, buffer.getReadPointer (c), sizeof (float) * (std::size_t) count);
                else
                    std::fill (out + start, out + start + count, 0.0f);
            }
    }
}

// Handles events as process does, but without audio; only the parameter bridge is required.
void ClapPlugin::paramsFlush (const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (parameters == nullptr)
        return;

    // Same marker as in process, so changes made while applying events do not trigger a separate
    // request_flush.
    const ParameterBridge::ScopedAudioCallback audioCallback;
    parameters->applyHostEvents (in);
    flushRequested.store (false);
    parameters->sendQueuedEvents (out);
}

bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    if (processor == nullptr)
        return false;

    try
    {
        return saveProcessorState (*processor, stream);
    }
    catch (...)
    {
        return false;
    }
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    if (processor == nullptr)
        return false;

    try
    {
        // A failed or empty read leaves the processor as it was.
        if (! loadProcessorState (*processor, stream))
            return false;
    }
    catch (...)
    {
        return false;
    }

    // The host re-reads the values; it must not record them as changes.
    pendingRescanValues.store (true);
    // The rescan itself is a main-thread call: this asks the host for on_main_thread, where
    // runMainThreadTasks sends it.
    if (host.request_callback != nullptr)
        host.request_callback (&host);
    return true;
}

std::uint32_t ClapPlugin::audioPortCount (bool isInput) const
{
    // At most one port per direction, however many buses the processor has.
    return processor != nullptr && processor->getBusCount (isInput) > 0 ? 1u : 0u;
}

bool ClapPlugin::audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t& info) const
{
    if (index != 0 || audioPortCount (isInput) == 0)
        return false;

    const auto* bus = processor->getBus (isInput, 0);
    if (bus == nullptr)
        return false;

    // Stable ids: the input is 0, the output 1, each the other's in-place partner.
    std::memset (&info, 0, sizeof (info));
    info.id = isInput ? 0u : 1u;
    std::strncpy (info.name, bus->getName().toRawUTF8(), sizeof (info.name) - 1);
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = (std::uint32_t) bus->getNumberOfChannels();
    // Other channel counts carry no port type.
    info.port_type = info.channel_count == 2 ? SVA_CLAP_PORT_STEREO : info.channel_count == 1 ? SVA_CLAP_PORT_MONO : nullptr;
    // Each port names the other's id as its in-place partner.
    info.in_place_pair = isInput ? 1u : 0u;
    return true;
}

namespace
{
    /** The channel set a request asks for; disabled when its type and channel count disagree. */
    juce::AudioChannelSet requestedSet (const clap_audio_port_configuration_request_t& request)
    {
        // Clamped to 1024 before the cast to int.
        const auto count = static_cast<int> (juce::jmin<std::uint32_t> (request.channel_count, 1024u));
        const juce::String type (request.port_type != nullptr ? request.port_type : "");
        // For example, a stereo type with one channel, or zero channels of any type, is refused.
        if ((type == SVA_CLAP_PORT_MONO && count != 1) || (type == SVA_CLAP_PORT_STEREO && count != 2) || count == 0)
            return juce::AudioChannelSet::disabled();

        if (count == 1)
            return juce::AudioChannelSet::mono();
        if (count == 2)
            return juce::AudioChannelSet::stereo();

        // The framework's usual set for that many channels (5.1 for six), or as many channels without names.
        const auto canonical = juce::AudioChannelSet::canonicalChannelSet (count);
        return canonical.isDisabled() ? juce::AudioChannelSet::discreteChannels (count) : canonical;
    }
} // namespace

bool ClapPlugin::configureAudioPorts (const clap_audio_port_configuration_request_t* requests, std::uint32_t count, bool apply)
{
    // Not allowed while active; a null request list is accepted only with a count of zero, which
    // checks the current layout.
    if (processor == nullptr || active || (requests == nullptr && count > 0))
        return false;

    // Starts from the current layout, so ports no request names keep their sets.
    auto layout = processor->getBusesLayout();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto& request = requests[i];
        auto& buses = request.is_input ? layout.inputBuses : layout.outputBuses;
        const auto set = requestedSet (request);
        // Any bad request fails the whole call; the processor's own layout is untouched because
        // this one is a copy.
        if (request.port_index != 0 || buses.isEmpty() || set.isDisabled())
            return false;
        buses.getReference (0) = set;
    }

    if (! processor->checkBusesLayoutSupported (layout))
        return false;

    // Without apply this only checks the layout.
    return ! apply || processor->setBusesLayout (layout);
}

std::uint32_t ClapPlugin::latency() const
{
    // A negative processor latency is reported as zero.
    return processor != nullptr ? (std::uint32_t) juce::jmax (0, processor->getLatencySamples()) : 0u;
}

void ClapPlugin::onTimer (clap_id timerId)
{
    HostEventLoop::onTimer (loopClient, timerId);
}

void ClapPlugin::onFd (int fd, std::uint32_t flags)
{
    HostEventLoop::onFd (loopClient, fd, flags);
}

void ClapPlugin::onMainThread()
{
    // Queued host notifications go out before the event loop's own work.
    runMainThreadTasks();
    HostEventLoop::onMainThread (loopClient);
}

void ClapPlugin::runMainThreadTasks()
{
    if (hostParams != nullptr)
    {
        std::uint32_t flags = 0;
        // exchange reads and clears in one step, so a flag set while this runs survives to the
        // next call.
        if (pendingRescanValues.exchange (false))
            flags |= CLAP_PARAM_RESCAN_VALUES;
        if (pendingRescanInfo.exchange (false))
            flags |= CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO;
        // Without a rescan function the consumed flags are dropped.
        if (flags != 0 && hostParams->rescan != nullptr)
            hostParams->rescan (&host, flags);
    }

    if (pendingMarkDirty.exchange (false) && hostState != nullptr && hostState->mark_dirty != nullptr)
        hostState->mark_dirty (&host);

    // Latency may only change between activations: while active, ask for a restart.
    if (pendingLatencyCheck.exchange (false) && processor != nullptr && active
        && processor->getLatencySamples() != reportedLatency && host.request_restart != nullptr)
        host.request_restart (&host);
}

// flushRequested.exchange keeps at most one request_flush outstanding until process or paramsFlush
// clears it.
void ClapPlugin::requestFlushFromHost()
{
    // Inside process/flush the queue is emptied at the end of the call anyway.
    if (ParameterBridge::isInsideAudioCallback() || flushRequested.exchange (true))
        return;

    if (hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (&host);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue)
{
    // Changes applied on the host's behalf are not sent back to it.
    if (ParameterBridge::isApplyingHostChange() || parameters == nullptr)
        return;

    // A flush is requested only when the bridge actually queued something.
    if (parameters->queueValueChange (parameterIndex, newValue))
        requestFlushFromHost();
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    // Gesture begin and end follow the same rules as value changes.
    if (! ParameterBridge::isApplyingHostChange() && parameters != nullptr && parameters->queueGesture (parameterIndex, true))
        requestFlushFromHost();
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (! ParameterBridge::isApplyingHostChange() && parameters != nullptr && parameters->queueGesture (parameterIndex, false))
        requestFlushFromHost();
}

void ClapPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    // any becomes true only when a flag goes from false to true, so repeated changes before
    // on_main_thread runs cause one request_callback; the exchange sits left of the ||, so it
    // always runs.
    bool any = false;
    if (details.parameterInfoChanged)
        any = ! pendingRescanInfo.exchange (true) || any;
    if (details.nonParameterStateChanged)
        any = ! pendingMarkDirty.exchange (true) || any;
    if (details.latencyChanged)
        any = ! pendingLatencyCheck.exchange (true) || any;

    // Host notifications are main-thread calls: they go out from on_main_thread.
    if (any && host.request_callback != nullptr)
        host.request_callback (&host);
}

} // namespace sva::clap
