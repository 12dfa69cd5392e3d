#include "plugin/editor/WindowRegistry.h"

namespace MVW
{

WindowRegistry::~WindowRegistry()
{
    closeAll();
}

void WindowRegistry::remember (juce::Component* window)
{
    // Drop the entries of windows that have closed themselves, so the list stays short.
    windows.removeIf ([] (const auto& entry) { return entry == nullptr; });

    if (window != nullptr)
        windows.add (window);
}

void WindowRegistry::closeAll()
{
    // Deleting a window can run code that opens or closes others; work on a list of our own.
    auto stillOpen = std::move (windows);
    windows.clear();

    for (auto& window : stillOpen)
        delete window.getComponent();
}

int WindowRegistry::numOpen() const
{
    int count = 0;

    for (const auto& window : windows)
        if (window != nullptr)
            ++count;

    return count;
}

} // namespace MVW
