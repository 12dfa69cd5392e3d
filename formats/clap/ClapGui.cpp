/*
 * Embeds the processor's editor in a window the host provides and converts sizes between the
 * host's physical pixels and the framework's logical pixels. GuiBridge owns at most one
 * EditorFrame, made in create and dropped in destroy or the destructor; setParent then puts that
 * frame into the host's window. The host's scale reaches the editor as a scale factor. Sizes from
 * the host pass through adjustSize and setSize into the frame, which resizes the editor, while
 * sizes the editor picks itself go back through editorChangedSize to the host's request_resize.
 * Three flags in the frame keep the two directions from echoing each other.
 */
#include "formats/clap/ClapGui.h"
#include "formats/clap/ClapNativeWindow.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace sva::clap
{

/** The component that goes into the host's window. It holds the editor as a child, so that the editor's
    scale transform shows in the window's size, and reports size changes the editor makes on its own. */
class GuiBridge::EditorFrame final : public juce::Component
{
public:
    // The first followEditor passes false: the frame takes the editor's initial size, and the host
    // reads it later through get_size instead of being asked to resize.
    EditorFrame (juce::AudioProcessor& processorIn, std::function<void (int, int)> onEditorSizeChange)
        : processor (processorIn), editorSizeChanged (std::move (onEditorSizeChange))
    {
        setOpaque (true);
        editor.reset (processor.createEditorIfNeeded());

        if (editor != nullptr)
        {
            addAndMakeVisible (*editor);
            followEditor (false);
        }
    }

    // Open menus are dismissed and the processor is told before the editor is destroyed, so that
    // nothing keeps a pointer to it.
    ~EditorFrame() override
    {
        if (editor != nullptr)
        {
            juce::PopupMenu::dismissAllActiveMenus();
            processor.editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    bool hasEditor() const noexcept { return editor != nullptr; }

    // followEditor (true) runs because the scale transform changes the editor's bounds in the
    // frame. A 1140x246 editor at scale 2 makes the frame 2280x492, and the host is asked for that
    // size.
    void setEditorScale (float scale)
    {
        if (editor == nullptr)
            return;

        editorScale = scale;
        editor->setScaleFactor (scale);
        followEditor (true);
    }

    /** A size asked for by the host, in logical pixels of the frame. */
    void setSizeFromHost (int width, int height)
    {
        // While the host's size is applied, any editor bound change that follows is adopted
        // without a request_resize going back to the host.
        const juce::ScopedValueSetter<bool> guard (resizingFromHost, true);
        setSize (width, height);
    }

    void resized() override
    {
        // With followingEditor set, the frame is being sized to match the editor, so resizing the
        // editor again here would loop.
        if (editor == nullptr || followingEditor)
            return;

        // The frame was sized from outside: the editor follows, undoing the host's scale.
        const juce::ScopedValueSetter<bool> guard (resizingEditor, true);
        editor->setTopLeftPosition (0, 0);
        // Undoing the scale: a 2280x492 frame at scale 2 gives the editor 1140x246. jmax keeps
        // each side at least 1.
        editor->setSize (juce::jmax (1, juce::roundToInt ((float) getWidth() / editorScale)),
                         juce::jmax (1, juce::roundToInt ((float) getHeight() / editorScale)));
    }

    void childBoundsChanged (juce::Component* child) override
    {
        // Skips changes made by resized() itself; resizingEditor is set there. Any other change to
        // the editor's bounds pulls the frame along.
        if (child == editor.get() && ! resizingEditor)
            followEditor (! resizingFromHost);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
    }

private:
    // getBoundsInParent includes the editor's scale transform, so the frame matches what is
    // actually drawn.
    void followEditor (bool tellHost)
    {
        const auto bounds = editor->getBoundsInParent();
        {
            const juce::ScopedValueSetter<bool> guard (followingEditor, true);
            setSize (bounds.getWidth(), bounds.getHeight());
        }

        if (tellHost && editorSizeChanged)
            editorSizeChanged (getWidth(), getHeight());
    }

    juce::AudioProcessor& processor;
    std::function<void (int, int)> editorSizeChanged;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    float editorScale = 1.0f;
    bool followingEditor = false, resizingEditor = false, resizingFromHost = false;
};

// Keeps references to the processor and host, so both must outlive the bridge.
GuiBridge::GuiBridge (juce::AudioProcessor& processorIn, const clap_host_t& hostIn, const clap_host_gui_t* hostGuiIn)
    : processor (processorIn), host (hostIn), hostGui (hostGuiIn)
{
}

GuiBridge::~GuiBridge()
{
    destroy();
}

bool GuiBridge::isApiSupported (const char* api, bool isFloating)
{
    return ! isFloating && api != nullptr && std::strcmp (api, nativeWindowApi()) == 0;
}

// Refuses a floating window, a foreign API or a processor without an editor. A repeat create keeps
// the existing frame and reports success.
bool GuiBridge::create (const char* api, bool isFloating)
{
    if (! isApiSupported (api, isFloating) || ! processor.hasEditor())
        return false;

    if (frame != nullptr)
        return true;

    if (! nativeWindowingAvailable())
        return false;

    auto newFrame = std::make_unique<EditorFrame> (processor, [this] (int w, int h) { editorChangedSize (w, h); });
    if (! newFrame->hasEditor())
        return false;

    frame = std::move (newFrame);
    // A scale set before create is held in hostScale and applied to the new frame here.
    if (! juce::approximatelyEqual (hostScale, 1.0f))
        frame->setEditorScale (hostScale);

    return true;
}

void GuiBridge::destroy()
{
    frame.reset();
}

bool GuiBridge::setScale (double scale)
{
    // NaN, infinities and values outside 0.25 to 8 are refused and leave hostScale unchanged.
    if (! std::isfinite (scale) || scale < minScale || scale > maxScale)
        return false;

    hostScale = (float) scale;
    if (frame != nullptr)
        frame->setEditorScale (hostScale);

    return true;
}

double GuiBridge::physicalPerLogical() const
{
    // Prefers the scale of the frame's own window. Otherwise it divides the primary display's
    // scale by the global scale, so display scale 2 and global scale 1 give 2. The fallback is 1.
    if (frame != nullptr)
        if (auto* peer = frame->getPeer())
            return peer->getPlatformScaleFactor();

    // Before the frame has a window: the scale the framework will give it on the main display.
    auto& desktop = juce::Desktop::getInstance();
    if (auto* display = desktop.getDisplays().getPrimaryDisplay())
        if (display->scale > 0.0 && desktop.getGlobalScaleFactor() > 0.0f)
            return display->scale / (double) desktop.getGlobalScaleFactor();

    return 1.0;
}

bool GuiBridge::getSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (frame == nullptr)
        return false;

    // Example: a 1140x246 logical frame with k = 1.5 reports 1710x369 physical pixels.
    const auto k = physicalPerLogical();
    width = (std::uint32_t) juce::jmax (1, juce::roundToInt (frame->getWidth() * k));
    height = (std::uint32_t) juce::jmax (1, juce::roundToInt (frame->getHeight() * k));
    return true;
}

bool GuiBridge::getResizeHints (clap_gui_resize_hints_t& hints) const
{
    hints.can_resize_horizontally = true;
    hints.can_resize_vertically = true;
    hints.preserve_aspect_ratio = true;
    hints.aspect_ratio_width = aspectWidth;
    hints.aspect_ratio_height = aspectHeight;
    return true;
}

// Example with u = 1 and a proposal of 2000x400: the height allows floor(400*1140/246) = 1853. w =
// min(2000, 1853) = 1853, which lies within 285..9120, and the height becomes floor(1853*246/1140)
// = 399.
void GuiBridge::fitToAspect (std::uint32_t& width, std::uint32_t& height, double unitsPerDesignPixel)
{
    const auto u = unitsPerDesignPixel > 0.0 && std::isfinite (unitsPerDesignPixel) ? unitsPerDesignPixel : 1.0;
    const auto minWidth = std::ceil (aspectWidth * minScale * u);
    const auto maxWidth = std::floor (aspectWidth * maxScale * u);

    // The widest box of the design's proportions that fits the proposal; the height follows the width.
    auto w = std::min ((double) width, std::floor ((double) height * aspectWidth / aspectHeight));
    w = juce::jlimit (minWidth, maxWidth, w);

    width = (std::uint32_t) w;
    height = (std::uint32_t) juce::jmax (1.0, std::floor (w * aspectHeight / aspectWidth));
}

bool GuiBridge::adjustSize (std::uint32_t& width, std::uint32_t& height) const
{
    if (frame == nullptr)
        return false;

    // The units combine display and host scale, so the bounds follow the design size as the host
    // sees it.
    fitToAspect (width, height, physicalPerLogical() * hostScale);
    return true;
}

bool GuiBridge::setSize (std::uint32_t width, std::uint32_t height)
{
    if (frame == nullptr || width == 0 || height == 0)
        return false;

    const auto u = physicalPerLogical() * hostScale;
    // Both sides are checked against the widest allowed width. With u = 1 that width is
    // floor(1140*8) = 9120.
    const auto limit = (std::uint32_t) std::floor (aspectWidth * maxScale * u);
    if (width > limit || height > limit)
        return false;

    const auto k = physicalPerLogical();
    // Converts physical to logical pixels. The frame's resized() then scales the editor to fit.
    frame->setSizeFromHost (juce::jmax (1, juce::roundToInt (width / k)), juce::jmax (1, juce::roundToInt (height / k)));
    return true;
}

bool GuiBridge::setParent (const clap_window_t& window)
{
    // A window with a null api is accepted; one naming another API is refused.
    if (frame == nullptr || (window.api != nullptr && std::strcmp (window.api, nativeWindowApi()) != 0))
        return false;

    auto* parent = nativeParentOf (window);
    if (parent == nullptr)
        return false;

    frame->addToDesktop (0, parent);
    frame->setVisible (true);
    // Success means the frame got a native window inside the parent.
    return frame->getPeer() != nullptr;
}

bool GuiBridge::show()
{
    if (frame == nullptr)
        return false;

    frame->setVisible (true);
    return true;
}

bool GuiBridge::hide()
{
    if (frame == nullptr)
        return false;

    frame->setVisible (false);
    return true;
}

void GuiBridge::editorChangedSize (int logicalWidth, int logicalHeight)
{
    // Without the host's gui interface or its request_resize, the editor's new size stays
    // unreported.
    if (hostGui == nullptr || hostGui->request_resize == nullptr)
        return;

    const auto k = physicalPerLogical();
    hostGui->request_resize (&host, (std::uint32_t) juce::jmax (1, juce::roundToInt (logicalWidth * k)),
                             (std::uint32_t) juce::jmax (1, juce::roundToInt (logicalHeight * k)));
}

} // namespace sva::clap
