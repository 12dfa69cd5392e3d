// What the editor shows in each state of the link to the unit, read from the component tree and from the
// rendered editor: the display window's readout (which unit, what happened, the mark's colour, the veil)
// and how the knobs look and work, and the connection notice. No state may look live unless the unit's
// reports arrive. Runs under the virtual X server, where the notice can open.
#include "tests/editor/DesktopSupport.h"
#include "tests/support/CaseNames.h"

#include <functional>

using Kind = LinkStatus::Kind;

namespace
{
    const juce::String serial = "SV24000137";
    const juce::String address = "10.77.0.2";

    struct LinkCase
    {
        const char* text;
        std::function<void (sva::test::EditorFixture&)> reach;   // from a fresh processor, editor open   // from a fresh processor, editor open
        Kind kind;
        const char* headline;
        std::vector<const char*> detailSays;
        bool knobsEnabled;
        float knobAlpha;
        bool bannerShown;
        bool noticeOpen;   // "Connection lost", saying what happened in plain words
    };

    void PrintTo (const LinkCase& c, std::ostream* out) { sva::test::printCaseText (c.text, out); }

    struct LinkStates : sva::test::DesktopEditorFixture, ::testing::WithParamInterface<LinkCase>
    {
        void bindTo (const juce::String& to) { EditorFixture::bindTo (to); }
        void reportsArrive (bool arriving, const juce::String& reason = {}) { EditorFixture::reportsArrive (arriving, reason); }
        juce::ValueTree& tree() { return state(); }
    };

    /** Reads the rendered editor at a point of the display window's own coordinates. */
    juce::Colour pixelOfDisplay (const juce::Image& editorImage, const SVAEditor& editor, juce::Point<float> inDisplay)
    {
        const auto at = (inDisplay + editor.linkDisplay->getPosition().toFloat()).roundToInt();
        return editorImage.getPixelAt (at.x, at.y);
    }

    bool closeTo (juce::Colour a, juce::Colour b, int tolerance = 24)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    void bound (LinkStates& t) { t.bindTo (address); }
    void live (LinkStates& t) { bound (t); t.reportsArrive (true); }
    void stopped (LinkStates& t) { live (t); t.reportsArrive (false, "Heartbeat timeout"); }

    const LinkCase cases[] = {
        { "bound and live", [] (auto& t) { live (static_cast<LinkStates&> (t)); },
          Kind::live, "Connected", {}, true, 1.0f, false, false },
        { "bound, no report yet", [] (auto& t) { bound (static_cast<LinkStates&> (t)); },
          Kind::waiting, "Waiting for the unit", { "reports have not arrived" }, true, 0.5f, false, false },
        { "reports stopped (cable pulled, unit off)", [] (auto& t) { stopped (static_cast<LinkStates&> (t)); },
          Kind::silent, "The unit stopped answering", { "Still trying", "go to it as they are made", "reaches it when it is back" }, true, 0.5f, false, true },
        { "search for it running", [] (auto& t)
          {
              auto& s = static_cast<LinkStates&> (t);
              stopped (s);
              s.tree().setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
          },
          Kind::searching, "Searching", { "Looking for SV24000137, last seen at 10.77.0.2" }, false, 0.5f, true, true },
        { "search failed with an old address", [] (auto& t)
          {
              auto& s = static_cast<LinkStates&> (t);
              stopped (s);
              s.tree().setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
              s.tree().setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
          },
          Kind::silent, "The unit stopped answering", { "Still trying" }, true, 0.5f, false, true },
        { "unit back", [] (auto& t)
          {
              auto& s = static_cast<LinkStates&> (t);
              stopped (s);
              s.reportsArrive (true);
          },
          Kind::live, "Connected", {}, true, 1.0f, false, false },
        { "no address, search over", [] (auto& t)
          {
              auto& s = static_cast<LinkStates&> (t);
              s.tree().setProperty (SERIAL, "", nullptr);
              s.tree().setProperty (DEVICE_IP, "", nullptr);
              s.tree().setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
          },
          Kind::noUnit, "No unit found", { "Still looking", "set its address in the menu" }, false, 0.5f, false, false },
        { "report port held by another program", [] (auto& t)
          {
              auto& s = static_cast<LinkStates&> (t);
              bound (s);
              s.tree().setProperty (DEVICE_PORT, 4040, nullptr);
              s.tree().setProperty (REPORT_PORT_BUSY, 4040, nullptr);
          },
          Kind::reportPortBusy, "Report port 4040 is busy",
          { "Another program on this computer holds it", "still sent to SV24000137" }, true, 1.0f, false, false },
        { "discovery port held by another program", [] (auto& t)
          {
              auto& s = static_cast<LinkStates&> (t);
              s.tree().setProperty (SERIAL, "", nullptr);
              s.tree().setProperty (DEVICE_IP, "", nullptr);
              s.tree().setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
              s.tree().setProperty (DISCOVERY_PORT_BUSY, 4028, nullptr);
          },
          Kind::discoveryPortBusy, "Discovery port 4028 is busy",
          { "Another program on this computer holds it", "set the unit's address in the menu" }, false, 0.5f, true, false },
    };
} // namespace

TEST_P (LinkStates, TheEditorShowsWhatTheLinkIs)
{
    const auto& c = GetParam();
    tree().setProperty (SERIAL, serial, nullptr);
    auto& editor = openEditor();
    c.reach (*this);

    // The component tree: the readout, the banner and the knobs.
    ASSERT_NE (editor.linkDisplay, nullptr);
    const auto& status = editor.linkDisplay->getStatus();
    EXPECT_EQ (status.kind, c.kind);
    EXPECT_TRUE (status.headline.startsWith (c.headline)) << status.headline;
    for (const auto* words : c.detailSays)
        EXPECT_TRUE (status.detail.contains (words)) << status.detail;
    EXPECT_TRUE (editor.linkDisplay->isVisible());
    EXPECT_EQ (editor.searchingLabel->isVisible(), c.bannerShown);

    const bool unitKnown = tree().getProperty (DEVICE_IP).toString().isNotEmpty();
    if (unitKnown)
    {
        EXPECT_TRUE (status.unitText.contains (serial)) << status.unitText;
        EXPECT_TRUE (status.unitText.contains (address)) << status.unitText;
    }

    for (auto* knob : editor.knobs)
    {
        EXPECT_EQ (knob->isEnabled(), c.knobsEnabled);
        EXPECT_NEAR (knob->getAlpha(), c.knobAlpha, 1.0f / 255.0f);
    }
    EXPECT_NEAR (editor.screenPicture->getAlpha(), c.kind == Kind::live ? 1.0f : 0.5f, 1.0f / 255.0f)
        << "the screen looks live only while the unit's reports arrive";
    EXPECT_TRUE (editor.menuButton->isEnabled());

    // The notice opens when the reports stop and closes by itself when they are back.
    EXPECT_EQ (editor.infoWindow != nullptr, c.noticeOpen);
    if (c.noticeOpen && editor.infoWindow != nullptr)
    {
        EXPECT_EQ (editor.infoWindow->getName(), "Connection lost");
        EXPECT_EQ (sva::test::infoMessageOf (editor.infoWindow.get()),
                   juce::String (juce::CharPointer_UTF8 ("The unit stopped answering. Reconnecting\xe2\x80\xa6")));
    }

    // The rendered editor: the mark in its colour where the readout puts it, and the veil over the screen
    // whenever the panel is not live.
    const auto image = sva::test::snapshotOf (editor);
    const auto layout = editor.linkDisplay->getLayout();
    EXPECT_EQ (layout.veiled, c.kind != Kind::live);
    const auto markShown = pixelOfDisplay (image, editor, layout.mark.getCentre());
    EXPECT_TRUE (closeTo (markShown, LinkStatusDisplay::markColourFor (c.kind)))
        << "mark drawn as " << markShown.toDisplayString (false) << ", wanted "
        << LinkStatusDisplay::markColourFor (c.kind).toDisplayString (false);

    // The screen picture's bright parts (its name, the decay graph) keep their brightness while live, and
    // fade under the veil (or under the dimming alone, where the readout leaves them uncovered).
    const auto picture = sva::test::snapshotOf (*editor.screenPicture);
    const auto unitRow = layout.unitRow + editor.linkDisplay->getPosition() - editor.screenPicture->getPosition();
    int brightInPicture = 0, keptBright = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const float original = picture.getPixelAt (x, y).getPerceivedBrightness();
            if (original < 0.35f || unitRow.contains (x, y))
                continue;

            ++brightInPicture;
            const auto shown = image.getPixelAt (x + editor.screenPicture->getX(), y + editor.screenPicture->getY());
            if (shown.getPerceivedBrightness() >= 0.8f * original)
                ++keptBright;
        }

    ASSERT_GT (brightInPicture, 500) << "the screen picture has nothing bright to compare";
    const double kept = (double) keptBright / brightInPicture;
    if (c.kind == Kind::live)
        EXPECT_GT (kept, 0.95) << "a live screen is shown as it is";
    else
        EXPECT_LT (kept, 0.3) << "the screen still looks live";
}

INSTANTIATE_TEST_SUITE_P (EveryState, LinkStates, ::testing::ValuesIn (cases),
                          sva::test::namedBy<LinkCase> ([] (const LinkCase& c) { return std::string (c.text); }));

TEST (LinkStatusText, ASilentUnitSaysSinceWhenInPlainWords)
{
    juce::ValueTree state ("SVA");
    state.setProperty (DEVICE_IP, address, nullptr);
    state.setProperty (SERIAL, serial, nullptr);
    state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
    state.setProperty (UDP_CONNECTED, false, nullptr);

    const auto lastReport = juce::Time (2025, 4, 3, 14, 2, 31).toMilliseconds();
    const auto status = LinkStatus::fromState (state, lastReport);
    EXPECT_EQ (status.kind, Kind::silent);
    EXPECT_TRUE (status.detail.startsWith ("No reports since ")) << status.detail;
    EXPECT_TRUE (status.detail.contains ("14:02:31")) << status.detail;

    // Today's moments are written as a time alone; older ones with their date.
    const auto now = juce::Time::getCurrentTime();
    EXPECT_EQ (LinkStatus::formatMoment (now.toMilliseconds()), now.formatted ("%H:%M:%S"));
    EXPECT_TRUE (LinkStatus::formatMoment (lastReport).contains ("2025")) << LinkStatus::formatMoment (lastReport);

    // Never a report: nothing about since when.
    EXPECT_FALSE (LinkStatus::fromState (state, 0).detail.contains ("since"));

    // A unit known by its address alone is named by it.
    state.removeProperty (SERIAL, nullptr);
    EXPECT_EQ (LinkStatus::fromState (state, 0).unitText, address);
}

namespace
{
    struct KnobDimming : sva::test::DesktopEditorFixture
    {
        /** How strongly each knob shows over the panel behind it, relative to how it showed in `full`: 1 when
            drawn as there, 0 when not drawn at all. */
        std::vector<double> knobStrength (SVAEditor& editor, const juce::Image& full)
        {
            const auto now = sva::test::snapshotOf (editor);
            for (auto* knob : editor.knobs)
                knob->setVisible (false);
            const auto bare = sva::test::snapshotOf (editor);
            for (auto* knob : editor.knobs)
                knob->setVisible (true);

            std::vector<double> result;
            for (auto* knob : editor.knobs)
            {
                double shown = 0.0, whole = 0.0;
                const auto area = knob->getBounds();
                for (int y = area.getY(); y < area.getBottom(); ++y)
                    for (int x = area.getX(); x < area.getRight(); ++x)
                    {
                        const float behind = bare.getPixelAt (x, y).getPerceivedBrightness();
                        shown += std::abs (now.getPixelAt (x, y).getPerceivedBrightness() - behind);
                        whole += std::abs (full.getPixelAt (x, y).getPerceivedBrightness() - behind);
                    }
                result.push_back (whole > 0.0 ? shown / whole : 0.0);
            }
            return result;
        }
    };
} // namespace

TEST_F (KnobDimming, EveryKnobDimsAlikeWhileTheUnitIsAwayTheOneHeldOnItsPanelToo)
{
    state().setProperty (SERIAL, serial, nullptr);
    bindLive (address);
    auto& editor = openEditor();
    ASSERT_GE (editor.knobs.size(), 2);

    // The unit's panel holds the second knob: its mark shows.
    auto held = editor.knobs[1]->paramNode.getOrCreateChildWithName (MANUAL_OVERRIDE, nullptr);
    held.setProperty (MANUAL_OVERRIDE, true, nullptr);
    ASSERT_TRUE (editor.knobs[1]->isOverrideShown());

    const auto live = sva::test::snapshotOf (editor);
    ASSERT_NEAR (knobStrength (editor, live)[1], 1.0, 0.02);

    reportsArrive (false, "Heartbeat timeout");
    ASSERT_EQ (editor.linkDisplay->getStatus().kind, Kind::silent);
    const auto away = knobStrength (editor, live);

    for (size_t i = 0; i < away.size(); ++i)
    {
        SCOPED_TRACE ("knob " + std::to_string (i));
        EXPECT_LT (away[i], 0.75) << "the knob still looks as it did while the unit was there";
        EXPECT_NEAR (away[i], away[0], 0.05) << "this knob dims unlike the first";
    }

    closeInfoWindow (editor);
}
