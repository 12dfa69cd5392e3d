// Kept apart: the X11 headers that this needs define macros that clash with ordinary code.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/editor/WindowSystemNames.h"
#include "platform/WindowManagerNames.h"

#include <cstdlib>

namespace MVW
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
    /** Whether the framework's table holds every name that it looks up only if it exists. A server may have
        some of them and not others (a plain host that set its window's protocols made WM_PROTOCOLS and
        WM_DELETE_WINDOW, but not WM_STATE), so one name tells nothing about the rest. */
    bool holdsEveryName (const juce::XWindowSystemUtilities::Atoms& atoms)
    {
        for (const auto atom : { atoms.protocols, atoms.protocolList[0], atoms.protocolList[1], atoms.protocolList[2],
                                 atoms.changeState, atoms.state, atoms.windowType, atoms.windowState,
                                 atoms.windowStateHidden })
            if (atom == None)
                return false;
        return true;
    }
} // namespace
#endif

void prepareWindowSystemForEditor()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem != nullptr && (windowSystem->getDisplay() == nullptr || holdsEveryName (windowSystem->getAtoms())))
        return; // no X at all, or the framework already holds the names

    // The server the framework talks to, chosen as it chooses it.
    const char* displayVariable = std::getenv ("DISPLAY");
    const sva::platform::WindowManagerNames names (displayVariable != nullptr && *displayVariable != 0 ? displayVariable : ":0.0");
    if (! names.exist())
        return;

    if (windowSystem == nullptr)
    {
        // The framework reads its table as it connects; our connection is still open, so the names are there.
        juce::XWindowSystem::getInstance();
        return;
    }

    // The framework connected before some of the names existed (a wrapper asked it whether X is there) and
    // read those as atom 0: read them all again, on its own connection.
    const juce::XWindowSystemUtilities::ScopedXLock xLock;
    const_cast<juce::XWindowSystemUtilities::Atoms&> (windowSystem->getAtoms())
        = juce::XWindowSystemUtilities::Atoms (windowSystem->getDisplay());
   #endif
}

void* frameworkDisplayConnection()
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* windowSystem = juce::XWindowSystem::getInstance())
        return windowSystem->getDisplay();
   #endif
    return nullptr;
}

} // namespace MVW
