/*
 * Tests the content components of the message and about windows on their own, with no desktop
 * window around them. It checks the bounds their layout gives the buttons and link, the texts they
 * hold, and what they paint. Painting is checked on snapshots, where textArea finds the bounding
 * box of light pixels inside a region. That way, positions of rendered text are compared as
 * rectangles rather than pixel by pixel.
 */
#include "plugin/editor/AboutUsContent.h"
#include "plugin/editor/InfoWindowContent.h"
#include "plugin/editor/MakerLinks.h"
#include "plugin/editor/MessageWindowStyle.h"
#include "tests/editor_components/TestState.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

using sva::test::MessageThread;
using sva::test::snapshotOf;

namespace
{

// A pixel counts as text when all three channels exceed 160; alpha is not considered.
bool isTextPixel (juce::Colour c)
{
    return c.getRed() > 160 && c.getGreen() > 160 && c.getBlue() > 160;
}

/** The bounds of the light (text) pixels of a snapshot inside an area. */
juce::Rectangle<int> textArea (const juce::Image& shot, juce::Rectangle<int> within)
{
    // Starts empty and stays empty when nothing inside within is light. The first light pixel
    // seeds a 1 by 1 box, and later ones widen it.
    juce::Rectangle<int> area;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (isTextPixel (shot.getPixelAt (x, y)))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

} // namespace

TEST (InfoWindowContent, LaysOutItsOkButtonAtTheBottomCentre)
{
    struct Row { int width, height; juce::Rectangle<int> ok; };
    // At 340 by 200, the 78 by 24 button sits at x = 340 / 2 - 39 = 131 and y = 200 - 44 = 156. At
    // 341 by 120, 341 / 2 is 170, so x stays 131 while y = 120 - 44 = 76.
    const Row table[] = {
        { 340, 200, { 131, 156, 78, 24 } },
        { 341, 120, { 131, 76, 78, 24 } },   // width / 2 in integer division
    };

    for (const auto& row : table)
    {
        InfoWindowContent content ("Hello");
        content.setSize (row.width, row.height);
        EXPECT_EQ (content.okButton->getBounds(), row.ok) << row.width << "x" << row.height;
    }

    // Checks the button's name and text, its squared joins on both sides, and that the message is
    // kept verbatim.
    InfoWindowContent content ("Hello");
    EXPECT_EQ (content.okButton->getName(), "ok");
    EXPECT_EQ (content.okButton->getButtonText(), "OK");
    EXPECT_TRUE (content.okButton->isConnectedOnLeft());
    EXPECT_TRUE (content.okButton->isConnectedOnRight());
    EXPECT_EQ (content.message, "Hello");
}

TEST (InfoWindowContent, ShortMessageSitsAtTheTopCentredAndTheRestIsPanel)
{
    InfoWindowContent content ("No device");
    content.setSize (340, 200);
    const auto shot = snapshotOf (content);

    // Panel colour shows in a corner and below the text. The text box's top lies in 28..36, its
    // bottom is at or above 50, and its centre is within 3 pixels of 170.
    EXPECT_EQ (shot.getPixelAt (5, 5), MessageWindowStyle::panelColour);
    EXPECT_EQ (shot.getPixelAt (170, 120), MessageWindowStyle::panelColour);

    const auto text = textArea (shot, { 0, 0, 340, 150 });
    ASSERT_FALSE (text.isEmpty());
    EXPECT_GE (text.getY(), 28);
    EXPECT_LE (text.getY(), 36) << "top-aligned, not vertically centred in the text area";
    EXPECT_LE (text.getBottom(), 50);
    EXPECT_NEAR (text.getCentreX(), 170, 3);
}

TEST (InfoWindowContent, TwoLineMessageKeepsItsLineBreak)
{
    InfoWindowContent oneLine ("Heartbeat timeout.");
    InfoWindowContent twoLines ("Heartbeat timeout.\nReconnecting...");

    for (auto* content : { &oneLine, &twoLines })
        content->setSize (340, 200);

    const auto first = textArea (snapshotOf (oneLine), { 0, 0, 340, 150 });
    const auto second = textArea (snapshotOf (twoLines), { 0, 0, 340, 150 });

    // The second line adds more than 10 pixels of height below the same top. The text stays within
    // 24 pixels of each side of the 340-wide content.
    EXPECT_EQ (first.getY(), second.getY());
    EXPECT_GT (second.getHeight(), first.getHeight() + 10);
    EXPECT_GE (second.getX(), 24);
    EXPECT_LE (second.getRight(), 316);
}

// With no window around it, a click on OK leaves the button visible after the loop has run.
TEST (InfoWindowContent, OkWithoutAWindowAroundItDoesNothing)
{
    InfoWindowContent content ("Hello");
    content.setSize (340, 200);
    content.okButton->triggerClick();
    MessageThread::pumpFor (30);
    EXPECT_TRUE (content.okButton->isVisible());
}

TEST (AboutUsContent, HoldsItsTextsAndLinkAndLaysThemOutFixed)
{
    // The version gets a "Version: " prefix and the serial is appended to its own prefix, so an
    // empty serial leaves the prefix alone.
    AboutUsContent content ("", "2.0.3", "Device Serial: ");

    EXPECT_EQ (content.versionText, "Version: 2.0.3");
    EXPECT_EQ (content.serialText, "Device Serial: ");
    EXPECT_EQ (AboutUsContent ("SVA0001234", "2.0.3", "Device Serial: ").serialText, "Device Serial: SVA0001234");

    EXPECT_EQ (content.closeButton->getName(), "new button");
    EXPECT_EQ (content.closeButton->getButtonText(), "Close");
    EXPECT_TRUE (content.closeButton->isConnectedOnLeft() && content.closeButton->isConnectedOnRight());

    EXPECT_EQ (content.websiteLink->getURL().toString (false), juce::String (MakerLinks::websiteUrl));
    EXPECT_TRUE (content.websiteLink->getURL().toString (false).startsWith ("https://"));
    EXPECT_EQ (content.websiteLink->getButtonText(), MakerLinks::websiteLinkText);
    EXPECT_EQ (content.websiteLink->getTooltip(), MakerLinks::websiteLinkText);
    EXPECT_EQ (content.websiteLink->findColour (juce::HyperlinkButton::textColourId), juce::Colours::white);

    EXPECT_EQ (content.logo.getWidth(), 1200);
    EXPECT_EQ (content.logo.getHeight(), 300);

    // The same bounds at 300 by 300 and at 500 by 420 show that the layout does not follow the
    // component's size.
    for (auto size : { juce::Point<int> (300, 300), juce::Point<int> (500, 420) })
    {
        content.setSize (size.x, size.y);
        EXPECT_EQ (content.closeButton->getBounds(), juce::Rectangle<int> (112, 240, 78, 24));
        EXPECT_EQ (content.websiteLink->getBounds(), juce::Rectangle<int> (75, 137, 150, 20));
    }
}

TEST (AboutUsContent, PaintsLogoVersionAndSerialInTheirRows)
{
    AboutUsContent content ("", "2.0.3", "Device Serial: ");
    content.setSize (300, 300);
    const auto shot = snapshotOf (content);

    // The logo is squeezed into (50, 30, 200, 36), its 4:1 proportions not kept: the white mark and name
    // span nearly the whole 200 pixels (a proportional logo would be 144 wide) and nothing white lies outside.
    const auto logo = textArea (shot, { 0, 0, 300, 98 });
    ASSERT_FALSE (logo.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (50, 30, 200, 36).contains (logo)) << logo.toString();
    EXPECT_LE (logo.getX(), 60) << logo.toString();
    EXPECT_GE (logo.getRight(), 240) << logo.toString();
    EXPECT_EQ (shot.getPixelAt (150, 10), MessageWindowStyle::panelColour);

    // The search bands are wider than the rows they are checked against, so text spilling above or
    // below a row would widen the box past it.
    const auto version = textArea (shot, { 0, 95, 300, 35 });
    const auto serial = textArea (shot, { 0, 170, 300, 35 });
    ASSERT_FALSE (version.isEmpty());
    ASSERT_FALSE (serial.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (0, 100, 300, 24).contains (version)) << version.toString();
    EXPECT_TRUE (juce::Rectangle<int> (0, 175, 300, 24).contains (serial)) << serial.toString();
    EXPECT_NEAR (version.getCentreX(), 150, 3);
    EXPECT_NEAR (serial.getCentreX(), 150, 3);

    // Nothing but panel between the rows.
    EXPECT_TRUE (textArea (shot, { 0, 202, 300, 36 }).isEmpty());
}

TEST (AboutUsContent, LongVersionStaysInsideItsRow)
{
    // Twelve repeats of a 14-character string make a 168-character version. It is searched in a
    // wider 90..135 band, yet its box is expected to stay inside the 24-pixel row at 100.
    AboutUsContent content ("", juce::String::repeatedString ("2.0.3-preview ", 12), "Device Serial: ");
    content.setSize (300, 300);
    const auto version = textArea (snapshotOf (content), { 0, 90, 300, 45 });

    ASSERT_FALSE (version.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (0, 100, 300, 24).contains (version)) << version.toString();
}
