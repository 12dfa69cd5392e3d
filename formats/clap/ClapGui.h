#pragma once

#include "formats/clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace sva::clap
{

/** The editor inside the host's window (X11 on Linux, Win32 on Windows). Sizes towards the host are
    physical pixels; the editor keeps the design's proportions of 1140 to 246, and the host's scale is
    applied to the editor as in the other formats. Every call arrives on the host's main thread, which is
    the framework's message thread. */
class GuiBridge
{
public:
    static constexpr std::uint32_t aspectWidth = 1140;
    static constexpr std::uint32_t aspectHeight = 246;
    // Bounds for host-driven sizes, as multiples of the design size.
    static constexpr double minScale = 0.25;
    static constexpr double maxScale = 8.0;

    GuiBridge (juce::AudioProcessor& processor, const clap_host_t& host, const clap_host_gui_t* hostGui);
    ~GuiBridge();

    static bool isApiSupported (const char* api, bool isFloating);
    bool create (const char* api, bool isFloating);
    void destroy();
    bool setScale (double scale);
    bool getSize (std::uint32_t& width, std::uint32_t& height) const;
    bool getResizeHints (clap_gui_resize_hints_t& hints) const;
    bool adjustSize (std::uint32_t& width, std::uint32_t& height) const;
    bool setSize (std::uint32_t width, std::uint32_t height);
    bool setParent (const clap_window_t& window);
    bool show();
    bool hide();

    bool exists() const noexcept { return frame != nullptr; }

    /** Fits a proposed physical size to the design's proportions within the scale bounds. */
    static void fitToAspect (std::uint32_t& width, std::uint32_t& height, double unitsPerDesignPixel);

private:
    class EditorFrame;

    double physicalPerLogical() const;
    void editorChangedSize (int logicalWidth, int logicalHeight);

    juce::AudioProcessor& processor;
    const clap_host_t& host;
    const clap_host_gui_t* hostGui;
    std::unique_ptr<EditorFrame> frame;
    float hostScale = 1.0f;
};

} // namespace sva::clap
