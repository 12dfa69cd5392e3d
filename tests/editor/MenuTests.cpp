// The editor's menu built from the state tree, and the actions that need no desktop window: the style
// switch, the web pages, rescanning, the device switch's guards and the address check.
#include "tests/editor/EditorFixture.h"
#include "plugin/editor/MakerLinks.h"

#include <vector>

using sva::test::EditorFixture;
using sva::test::MessageThread;
using sva::test::markPresetBar;
using sva::test::presetBarIsTheMarkedOne;

namespace
{
    // Reduces a menu entry to its id, its text and whether it holds a sub-menu, so a whole menu
    // level can be compared with EXPECT_EQ against a literal vector; the equality and printing
    // operators exist so gtest can compare the entries and name the one that differs.
    struct Item
    {
        int id;
        juce::String text;
        bool isSubMenu;
        bool operator== (const Item& other) const { return id == other.id && text == other.text && isSubMenu == other.isSubMenu; }
    };

    std::ostream& operator<< (std::ostream& out, const Item& item)
    {
        return out << "{" << item.id << ", \"" << item.text << "\"" << (item.isSubMenu ? ", sub-menu" : "") << "}";
    }

    /** The top level of a menu, checking that every item is enabled, unticked and no separator. */
    std::vector<Item> topLevel (const juce::PopupMenu& menu)
    {
        std::vector<Item> items;
        // The iterator is built without asking for recursion, so sub-menu entries are not visited
        // here; deviceItems calls topLevel a second time on the device sub-menu to read those.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            EXPECT_FALSE (item.isSeparator) << item.text;
            // The framework greys out a sub-menu that has no entries.
            EXPECT_TRUE (item.isEnabled || (item.subMenu != nullptr && item.subMenu->getNumItems() == 0)) << item.text;
            EXPECT_FALSE (item.isTicked) << item.text;
            items.push_back ({ item.itemID, item.text, item.subMenu != nullptr });
        }
        return items;
    }

    // Finds the device sub-menu by its text and gives null when no such entry exists; the pointer
    // belongs to the menu, so it is only good while that menu is not rebuilt.
    const juce::PopupMenu* deviceSubMenu (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == "Change Device")
                return it.getItem().subMenu.get();
        return nullptr;
    }

    // The fixed order and ids of the top level. "Change Device" carries id 0 because choosing a
    // sub-menu header gives no result of its own. Only the style entry's text changes, and it
    // names the style that is not being shown.
    std::vector<Item> expectedTopLevel (const char* styleText)
    {
        return { { 1, "Show IP Address", false }, { 2, "Website", false }, { 3, "Check for available Updates", false },
                 { 0, "Change Device", true }, { 101, styleText, false }, { 5, "About Us", false },
                 { 6, "Set IP Manually", false }, { 100, "Rescan Devices", false } };
    }

    struct MenuFixture : EditorFixture
    {
        // Rebuilds the menu on every call so it reflects the current DEVICE_IP_LIST. It checks
        // that the top level stays as it is under the default green style, then gives the
        // sub-menu's entries, or an empty vector when there is no sub-menu.
        std::vector<Item> deviceItems (SVAEditor& editor)
        {
            editor.buildMenu();
            EXPECT_EQ (topLevel (*editor.menu), expectedTopLevel ("Show Blue Panel"));
            const auto* devices = deviceSubMenu (*editor.menu);
            return devices != nullptr ? topLevel (*devices) : std::vector<Item> {};
        }
    };
} // namespace

TEST_F (MenuFixture, ItemsIdsAndTextsForZeroOneAndThreeUnits)
{
    auto& editor = openEditor();

    EXPECT_TRUE (deviceItems (editor).empty()) << "no unit found yet";

    listUnits ({ "10.77.1.2" }, { "SVFIRST001" });
    EXPECT_EQ (deviceItems (editor), (std::vector<Item> { { 7, "10.77.1.2", false } }));

    listUnits ({ "10.77.1.2", "10.77.2.2", "10.77.1.3" }, { "SVFIRST001", "SVSECOND02", "SVTHIRD003" });
    EXPECT_EQ (deviceItems (editor), (std::vector<Item> { { 7, "10.77.1.2", false }, { 8, "10.77.2.2", false },
                                                          { 9, "10.77.1.3", false } }));
}

// With the list child removed altogether, result 7, the first unit's id, must find nothing to pick
// and leave SERIAL as it was.
TEST_F (MenuFixture, WithoutADeviceListTheSubMenuIsEmptyAndNoResultPicksAUnit)
{
    auto& editor = openEditor();
    state().removeChild (state().getChildWithName (DEVICE_IP_LIST), nullptr);
    ASSERT_FALSE (state().getChildWithName (DEVICE_IP_LIST).isValid());

    EXPECT_TRUE (deviceItems (editor).empty());
    const auto serialBefore = state().getProperty (SERIAL);
    editor.handleMenuResult (7);
    EXPECT_EQ (state().getProperty (SERIAL), serialBefore);
}

TEST_F (MenuFixture, UnitEntriesNeverTakeTheIdsOfOtherItems)
{
    auto& editor = openEditor();
    juce::StringArray addresses, serials;
    for (int i = 0; i < 120; ++i)
    {
        addresses.add ("10.77." + juce::String (i / 200 + 1) + "." + juce::String (i + 2));
        serials.add ("SV" + juce::String (i).paddedLeft ('0', 8));
    }
    listUnits (addresses, serials);

    const auto items = deviceItems (editor);
    ASSERT_EQ ((int) items.size(), SVAEditor::maxDeviceMenuEntries);
    EXPECT_EQ (items.front().id, 7);
    EXPECT_EQ (items.back().id, 99);
    EXPECT_EQ (items.back().text, addresses[92]);

    // Rescan (100) and the style switch (101) do only their own thing: no unit is picked.
    const auto serialBefore = state().getProperty (SERIAL).toString();
    editor.handleMenuResult (101);
    EXPECT_EQ (state().getProperty (SERIAL).toString(), serialBefore);
    // The editor opens in the green style, so one switch leaves it blue.
    EXPECT_FALSE (editor.isGreenStyle());
}

// Comparing getPixelData() checks that the background holds the image manager's own image for that
// style, since both sides share the same pixel data.
TEST_F (MenuFixture, TheStyleSwitchChangesTheParameterAndTheBackgroundAtOnce)
{
    auto& editor = openEditor();
    auto& images = *editor.imageManager;
    const auto showsStyle = [&] (bool green)
    {
        return editor.background->image->getPixelData() == images.getBackgroundForStyle (green).getPixelData();
    };

    ASSERT_TRUE (editor.isGreenStyle());
    ASSERT_TRUE (showsStyle (true));

    editor.handleMenuResult (SVAEditor::switchStyleItemId);
    // A normalised value of 0 stands for the blue style, and the rebuilt menu's fifth entry then
    // offers the green one.
    EXPECT_EQ (normalisedValue ("sva_style_green"), 0.0f);
    EXPECT_TRUE (showsStyle (false));
    editor.buildMenu();
    EXPECT_EQ (topLevel (*editor.menu)[4].text, "Show Green Panel");

    // The rendered panel changes with it.
    const auto blue = sva::test::snapshotOf (*editor.background);
    editor.handleMenuResult (SVAEditor::switchStyleItemId);
    EXPECT_EQ (normalisedValue ("sva_style_green"), 1.0f);
    EXPECT_TRUE (showsStyle (true));
    EXPECT_FALSE (sva::test::samePixels (blue, sva::test::snapshotOf (*editor.background)));
    editor.buildMenu();
    EXPECT_EQ (topLevel (*editor.menu)[4].text, "Show Blue Panel");
}

TEST_F (MenuFixture, WebsiteOpensTheUnitsPageOnlyWithAnAddressAndUpdatesOpensTheProductPage)
{
    auto& editor = openEditor();
    juce::StringArray opened;
    // Replacing openInBrowser with a recorder means no browser is started, and each URL is kept
    // for the checks below.
    editor.openInBrowser = [&] (const juce::URL& url) { opened.add (url.toString (true)); };

    editor.handleMenuResult (SVAEditor::websiteItemId);
    EXPECT_TRUE (opened.isEmpty()) << "no unit address: nothing to open";

    state().setProperty (DEVICE_IP, "192.168.1.20", nullptr);
    editor.handleMenuResult (SVAEditor::websiteItemId);
    editor.handleMenuResult (SVAEditor::updatesItemId);

    ASSERT_EQ (opened.size(), 2);
    EXPECT_EQ (opened[0], "http://192.168.1.20");
    EXPECT_EQ (opened[1], MakerLinks::productPageUrl);
    EXPECT_TRUE (opened[1].startsWith ("https://"));
}

// 0 is the result JUCE gives for a menu dismissed without a choice. The checks cover the address,
// the serial, searching, the style, the unit list, the preset bar, windows and web pages.
TEST_F (MenuFixture, ADismissedMenuChangesNothing)
{
    bindTo ("10.77.3.9");
    listUnits ({ "10.77.1.2" }, { "SVFIRST001" });
    state().setProperty (SERIAL, "SVOTHER001", nullptr);
    auto& editor = openEditor();
    markPresetBar (editor);
    juce::StringArray opened;
    editor.openInBrowser = [&] (const juce::URL& url) { opened.add (url.toString (true)); };

    // Checked at once: the processor's own search may post its news to the tree later on.
    editor.handleMenuResult (0);

    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "10.77.3.9");
    EXPECT_EQ (state().getProperty (SERIAL).toString(), "SVOTHER001");
    EXPECT_FALSE (static_cast<bool> (state().getProperty (DEVICE_FINDER_SEARCHING)));
    EXPECT_EQ (normalisedValue ("sva_style_green"), 1.0f);
    EXPECT_EQ (state().getChildWithName (DEVICE_IP_LIST).getNumChildren(), 1);
    EXPECT_TRUE (presetBarIsTheMarkedOne (editor));
    EXPECT_EQ (editor.windows.numOpen(), 0);
    EXPECT_TRUE (opened.isEmpty());
}

// Id 7 is the first listed unit, which is the one already bound by address and serial; the marked
// preset bar surviving shows the editor was not rebuilt.
TEST_F (MenuFixture, PickingTheBoundUnitDoesNothing)
{
    bindTo ("10.77.1.2");
    listUnits ({ "10.77.1.2", "10.77.1.3" }, { "SVFIRST001", "SVSECOND02" });
    state().setProperty (SERIAL, "SVFIRST001", nullptr);
    auto& editor = openEditor();
    markPresetBar (editor);

    editor.handleMenuResult (7);
    EXPECT_EQ (state().getProperty (SERIAL).toString(), "SVFIRST001");
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "10.77.1.2");
    EXPECT_TRUE (presetBarIsTheMarkedOne (editor)) << "nothing rebuilt";
}

TEST_F (MenuFixture, RescanForgetsTheUnitAndSearchesAgain)
{
    bindTo ("10.77.3.9");
    state().setProperty (SERIAL, "SVFIRST001", nullptr);
    auto& editor = openEditor();
    ASSERT_FALSE (editor.searchingLabel->isVisible());

    // Rescan clears DEVICE_IP, sets the searching flag, shows the searching label and disables the
    // knobs, while the processor still holds the known serial.
    editor.handleMenuResult (SVAEditor::rescanItemId);
    EXPECT_TRUE (static_cast<bool> (state().getProperty (DEVICE_FINDER_SEARCHING)));
    EXPECT_EQ (state().getProperty (DEVICE_IP).toString(), "");
    EXPECT_TRUE (editor.searchingLabel->isVisible());
    EXPECT_FALSE (editor.knobs[0]->isEnabled());
    EXPECT_EQ (processor->getKnownSerial(), "SVFIRST001");
}

TEST (ManualAddressCheck, AcceptsDottedIpv4OfFourNumbersUpTo255Only)
{
    // The address a text stands for; empty when it is refused.
    struct Case { const char* text; const char* address; };
    const Case cases[] = {
        { "1.2.3.4", "1.2.3.4" }, { "10.77.1.2", "10.77.1.2" }, { "0.0.0.0", "0.0.0.0" },
        { "255.255.255.255", "255.255.255.255" }, { "192.168.001.010", "192.168.1.10" }, { "010.0.0.1", "10.0.0.1" },
        { "1.2.3.4.5", "" }, { "999.1.1.1", "" }, { "1.2.3.256", "" }, { "1.2.3.0255", "" }, { "...", "" },
        { "", "" }, { "1.2.3", "" }, { "1.2.3.x", "" }, { " 1.2.3.4", "" }, { "1.2.3.4 ", "" }, { "1..3.4", "" },
        { "1.2.3.", "" }, { ".1.2.3", "" }, { "1,2,3,4", "" }, { "a.b.c.d", "" }, { "1.2.3.4:80", "" },
        { "-1.2.3.4", "" }, { "+1.2.3.4", "" }, { "1.2.3.4\n", "" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (SVAEditor::canonicalIpv4 (c.text), juce::String (c.address)) << "\"" << c.text << "\"";
        // isAcceptableIpText must accept exactly the texts whose canonical form is not empty.
        EXPECT_EQ (SVAEditor::isAcceptableIpText (c.text), juce::String (c.address).isNotEmpty()) << "\"" << c.text << "\"";
    }
}
