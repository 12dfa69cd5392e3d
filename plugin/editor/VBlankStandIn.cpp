#include "plugin/editor/VBlankStandIn.h"
#include "platform/WindowRepaint.h"

VBlankStandIn::VBlankStandIn (juce::Component& watched)
    : component (watched),
      attachment (&watched, [this] { vblankArrived(); })
{
    if (sva::platform::windowsNeedRepaintRequests())
        startTimer (watchIntervalMs);
}

VBlankStandIn::~VBlankStandIn()
{
    stopTimer();
}

void VBlankStandIn::vblankArrived()
{
    lastVBlankMs = juce::Time::getMillisecondCounter();
    sawVBlank = true;

    if (standingIn)
    {
        standingIn = false;
        startTimer (watchIntervalMs);
    }
}

void VBlankStandIn::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();

    if (! component.isShowing())
    {
        showingSinceMs = 0;
        if (standingIn)
        {
            standingIn = false;
            startTimer (watchIntervalMs);
        }
        return;
    }

    if (showingSinceMs == 0)
        showingSinceMs = now;

    // Counted from the last vertical blank, or from the moment the component showed when none came yet.
    const auto since = (sawVBlank && lastVBlankMs > showingSinceMs) ? lastVBlankMs : showingSinceMs;
    if (now - since <= missingAfterMs)
        return;

    if (! standingIn)
    {
        standingIn = true;
        startTimer (standInIntervalMs);
    }

    // Every window of this plug-in: the editor's, and the settings, notices and dialogs it opened. Requests
    // that meet before the system paints merge into one paint, so several editors asking cost nothing more.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->getComponent().isShowing())
            sva::platform::requestWholeWindowRepaint (peer->getNativeHandle());
}
