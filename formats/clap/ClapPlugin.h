#pragma once

#include "formats/clap/ClapAbi.h"
#include "formats/clap/ClapEventLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace sva::clap
{

class ParameterBridge;
class GuiBridge;

/** One plug-in instance as a CLAP host sees it: the processor from createPluginFilter behind the
    clap_plugin_t the host holds. The extension tables (ClapExtensions.cpp) call into it. */
class ClapPlugin final : private juce::AudioProcessorListener
{
public:
    /** Allocates an instance for create_plugin; the host frees it through destroy. */
    static const clap_plugin_t* create (const clap_host_t& host, const clap_plugin_descriptor_t& descriptor);
    static ClapPlugin* from (const clap_plugin_t* plugin) noexcept;

    // Core plug-in calls.
    bool init();
    void destroy();
    bool activate (double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t& process);
    void onMainThread();

    // Extensions.
    std::uint32_t audioPortCount (bool isInput) const;
    bool audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t& info) const;
    /** Whether the processor takes the ports as the requests describe them (all or none); with apply, it
        then runs with them. Only while not active. */
    bool configureAudioPorts (const clap_audio_port_configuration_request_t* requests, std::uint32_t count, bool apply);
    std::uint32_t latency() const;
    void paramsFlush (const clap_input_events_t* in, const clap_output_events_t* out);
    bool saveState (const clap_ostream_t& stream);
    bool loadState (const clap_istream_t& stream);
    void onTimer (clap_id timerId);
    void onFd (int fd, std::uint32_t flags);

    ParameterBridge* params() noexcept { return parameters.get(); }
    GuiBridge* gui() noexcept { return guiBridge.get(); }
    const clap_host_t& getHost() const noexcept { return host; }
    juce::AudioProcessor* getProcessor() noexcept { return processor.get(); }

private:
    ClapPlugin (const clap_host_t& host, const clap_plugin_descriptor_t& descriptor);
    ~ClapPlugin() override;

    template <typename Extension>
    const Extension* hostExtension (const char* id) const;

    void processAudio (const clap_process_t& process);
    void requestFlushFromHost();
    void runMainThreadTasks();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;

    clap_plugin_t plugin {};
    const clap_host_t& host;

    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    HostEventLoop::Client loopClient;

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    bool attachedToLoop = false;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ParameterBridge> parameters;
    std::unique_ptr<GuiBridge> guiBridge;

    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
    bool active = false;
    std::atomic<bool> processing { false };
    int reportedLatency = 0;

    std::atomic<bool> flushRequested { false };
    // Work for the main thread, noticed on other threads.
    std::atomic<bool> pendingRescanValues { false }, pendingRescanInfo { false }, pendingMarkDirty { false }, pendingLatencyCheck { false };
};

} // namespace sva::clap
