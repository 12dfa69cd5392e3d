#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Keeps the plug-in's windows painted where the display reports no vertical blank.

    The framework's Windows windows put every repaint aside until the display's next vertical blank. Where
    none ever comes (Wine 8: its DXGI output's WaitForVBlank is a stub that fails), a window shows its first
    paint for good: a unit that binds still looks like "Searching for device…", with every control dimmed.

    While the watched component is on screen, this notes each vertical blank that reaches it. When none has
    come for half a second, it stands in: about 30 times a second it asks the system to repaint each window
    of the plug-in that is showing, until vertical blanks arrive again. Where they do, it only looks twice a
    second; where the framework repaints without them (Linux), it does nothing at all. */
class VBlankStandIn : private juce::Timer
{
public:
    explicit VBlankStandIn (juce::Component& watched);
    ~VBlankStandIn() override;

    /** True while it asks for the repaints itself. */
    bool isStandingIn() const noexcept { return standingIn; }

    static constexpr int watchIntervalMs = 500;
    static constexpr int standInIntervalMs = 33;
    static constexpr juce::uint32 missingAfterMs = 500;

private:
    void timerCallback() override;
    void vblankArrived();

    juce::Component& component;
    juce::VBlankAttachment attachment;
    juce::uint32 lastVBlankMs = 0;
    juce::uint32 showingSinceMs = 0;
    bool sawVBlank = false;
    bool standingIn = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VBlankStandIn)
};
