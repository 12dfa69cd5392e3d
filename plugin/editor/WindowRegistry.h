#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace MVW
{

/** Keeps track of the small windows that delete themselves (message and about windows, dialogs) and closes
    the ones still open when it is destroyed. Its owner (the editor) thereby makes sure that no such window
    outlives the plug-in whose code draws it. Message thread only. */
class WindowRegistry
{
public:
    WindowRegistry() = default;
    ~WindowRegistry();

    /** Takes note of a window made with new and returns it. The window still deletes itself when closed. */
    template <typename WindowType>
    WindowType* adopt (WindowType* window)
    {
        remember (window);
        return window;
    }

    /** Deletes every window that is still open. */
    void closeAll();

    /** The windows still open. */
    int numOpen() const;

private:
    void remember (juce::Component* window);

    juce::Array<juce::Component::SafePointer<juce::Component>> windows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowRegistry)
};

} // namespace MVW
