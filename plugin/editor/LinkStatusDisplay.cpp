/*
 * Draws a LinkStatus over the panel's screen. setStatus keeps a new status only when it differs,
 * mirrors it into the component's accessible title and description, and asks for a repaint. paint
 * then asks getLayout where the mark, unit row, headline and detail go and fills each non-empty
 * area, so the two must agree on which rows stay empty.
 */
#include "plugin/editor/LinkStatusDisplay.h"

namespace
{
    const juce::Colour readoutText { 0xffd8f3ee };
    const juce::Colour veil { 0xd8050a0a };

    constexpr float markDiameter = 7.0f;
    constexpr int margin = 8;
    constexpr int topRowHeight = 14;
    constexpr int bannerOverlap = 40;   // the searching banner ends 41 pixels below the display's top
} // namespace

LinkStatusDisplay::LinkStatusDisplay()
{
    setName ("linkStatus");
    // Neither the component nor its children take clicks, so the panel beneath stays usable.
    setInterceptsMouseClicks (false, false);
}

void LinkStatusDisplay::setStatus (const LinkStatus& newStatus)
{
    // Comparing all four fields skips repaints when the editor rebuilds an unchanged status.
    if (newStatus == status)
        return;

    status = newStatus;
    setTitle (status.headline);
    // A live status has no detail, so its description falls back to the unit text.
    setDescription (status.detail.isNotEmpty() ? status.detail : status.unitText);
    repaint();
}

juce::Colour LinkStatusDisplay::markColourFor (LinkStatus::Kind kind)
{
    switch (kind)
    {
        case LinkStatus::Kind::live:            return juce::Colour (0xff3ddc84);
        case LinkStatus::Kind::waiting:
        case LinkStatus::Kind::silent:
        case LinkStatus::Kind::reportPortBusy:
        case LinkStatus::Kind::discoveryPortBusy: return juce::Colour (0xffffb020);
        case LinkStatus::Kind::searching:
        // These two leave the switch and share the last colour.
        case LinkStatus::Kind::noUnit:          break;
    }
    return juce::Colour (0xffff4b3e);
}

LinkStatusDisplay::Layout LinkStatusDisplay::getLayout() const
{
    Layout layout;
    layout.veiled = ! status.isLive();

    // Example: a 200 by 100 display gives an area from (8, 4), 184 by 92. The mark takes 8 pixels
    // from a row's left, a 7 by 7 circle centred there, then a 5-pixel gap.
    auto area = getLocalBounds().reduced (margin, margin / 2);
    auto placeMark = [&layout] (juce::Rectangle<int>& row)
    {
        layout.mark = row.removeFromLeft ((int) markDiameter + 1).toFloat().withSizeKeepingCentre (markDiameter, markDiameter);
        row.removeFromLeft (5);
    };

    // While searching, the editor's banner covers the top of the screen: the text starts below it, and names
    // the unit in its own words.
    const bool searching = status.kind == LinkStatus::Kind::searching || status.kind == LinkStatus::Kind::discoveryPortBusy;
    if (searching)
        area.removeFromTop (bannerOverlap);

    // Which unit, after the mark. While the unit is live that is all, below the screen's picture; otherwise
    // it heads the veil.
    if (status.unitText.isNotEmpty() && ! searching)
    {
        // Live, the row is the bottom 14 pixels (y 82 to 96 in the example); otherwise y 4 to 18,
        // then a 6-pixel gap, an 18-pixel headline, and after 3 more the detail area.
        layout.unitRow = status.isLive() ? area.removeFromBottom (topRowHeight) : area.removeFromTop (topRowHeight);
        placeMark (layout.unitRow);
        area.removeFromTop (6);
    }

    if (status.isLive())
        return layout;

    layout.headlineRow = area.removeFromTop (18);
    // The mark goes on the first drawn row only; with no unit row (searching, or no unit text) it
    // leads the headline.
    if (layout.unitRow.isEmpty())
        placeMark (layout.headlineRow);

    area.removeFromTop (3);
    layout.detailArea = area;
    return layout;
}

void LinkStatusDisplay::paint (juce::Graphics& g)
{
    const auto layout = getLayout();
    const auto mark = markColourFor (status.kind);

    if (layout.veiled)
        g.fillAll (veil);

    g.setColour (mark);
    // A live status without unit text keeps the default empty mark rectangle, so no mark is drawn.
    g.fillEllipse (layout.mark);

    if (! layout.unitRow.isEmpty())
    {
        g.setColour (readoutText);
        g.setFont (juce::Font (11.5f, juce::Font::plain));
        g.drawFittedText (status.unitText, layout.unitRow, juce::Justification::centredLeft, 1, 1.0f);
    }

    if (! layout.headlineRow.isEmpty())
    {
        g.setColour (mark);
        g.setFont (juce::Font (14.0f, juce::Font::bold));
        g.drawFittedText (status.headline, layout.headlineRow, juce::Justification::centredLeft, 1, 0.9f);
    }

    if (! layout.detailArea.isEmpty())
    {
        g.setColour (readoutText);
        g.setFont (juce::Font (12.0f, juce::Font::plain));
        // Detail may wrap to six lines; the unit text and headline stay on one line, the headline
        // squeezed to 90 per cent of its width before it is cut.
        g.drawFittedText (status.detail, layout.detailArea, juce::Justification::topLeft, 6, 1.0f);
    }
}
