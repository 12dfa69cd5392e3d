// sva-snapshots: renders the editor's pieces off screen into PNG files, so that anyone can look at them:
// the knob at several values (and with its override mark), the bypass button, both front-panel styles
// with knobs, button and screen picture placed as in the editor, the about window and a message window,
// and the whole editor window in both styles, searching and bound.
//
//   sva-snapshots [output folder]        (default: ./snapshots)
//
// The whole editor needs a real processor, which searches the network for units: the program first moves
// into a private network namespace (root, or CAP_SYS_ADMIN) with a temporary home folder, and renders the
// editor only when that worked.
#include "plugin/editor/AboutUsContent.h"
#include "plugin/editor/BackgroundImage.h"
#include "plugin/editor/InfoWindowContent.h"
#include "plugin/editor/LookAndFeelSlider.h"
#include "plugin/editor/SVAImageManager.h"
#include "plugin/editor/SliderWithOverrideLED.h"
#include "modules/vocabulary/Identifiers.h"
#include "tests/support/NetIsolation.h"
#include "tools/snapshots/EditorSnapshots.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

namespace
{

using sva::snapshots::writePng;

// The editor's design space: knob and button bounds as the processor's layout tables give them.
struct Bounds { int x, y, width, height; };
constexpr Bounds knobBounds[] = {
    { 225, 48, 100, 100 }, { 380, 48, 100, 100 }, { 535, 48, 100, 100 },
    { 145, 138, 100, 100 }, { 302, 138, 100, 100 }, { 459, 138, 100, 100 },
};
constexpr Bounds bypassBounds { 90, 68, 60, 60 };
constexpr Bounds screenBounds { 673, 77, 250, 130 };
constexpr Bounds backgroundBounds { 0, 38, 1140, 208 };

/** A knob set up as the editor sets up each of its knobs, on a PARAM node of its own. */
struct Knob
{
    Knob (LookAndFeelSlider& lookAndFeel, double value, bool overridden)
    {
        node.setProperty ("id", "2", nullptr);
        if (overridden)
        {
            juce::ValueTree flag (MANUAL_OVERRIDE);
            flag.setProperty (MANUAL_OVERRIDE, true, nullptr);
            node.appendChild (flag, nullptr);
        }

        knob = std::make_unique<MVW::SliderWithOverrideLED> (node);
        knob->slider.setLookAndFeel (&lookAndFeel);
        knob->slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->slider.setRange (0.0, 255.0, 0.01);
        knob->slider.setValue (value, juce::dontSendNotification);
    }

    ~Knob() { knob->slider.setLookAndFeel (nullptr); }

    juce::ValueTree node { "PARAM" };
    std::unique_ptr<MVW::SliderWithOverrideLED> knob;
};

/** Fills its bounds with one colour behind its children. */
struct Backdrop : juce::Component
{
    explicit Backdrop (juce::Colour c) : colour (c) {}
    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    juce::Colour colour;
};

juce::Image knobRow (SVAImageManager& images, LookAndFeelSlider& lookAndFeel)
{
    const double values[] = { 0.0, 42.5, 85.0, 127.5, 170.0, 212.5, 255.0 };
    Backdrop row (juce::Colour (0xff1e3a30));
    row.setSize (8 * 110 + 10, 120);

    juce::OwnedArray<Knob> knobs;
    for (int i = 0; i < 8; ++i)
    {
        // The last one shows the override mark.
        auto* knob = knobs.add (new Knob (lookAndFeel, i < 7 ? values[i] : 127.5, i == 7));
        knob->knob->setBounds (10 + i * 110, 10, 100, 100);
        row.addAndMakeVisible (*knob->knob);
    }

    lookAndFeel.setFilmstrip (*images.knobFilmstrip);
    return row.createComponentSnapshot (row.getLocalBounds());
}

juce::Image bigKnob (LookAndFeelSlider& lookAndFeel)
{
    Backdrop frame (juce::Colour (0xff1e3a30));
    frame.setSize (270, 270);
    Knob knob (lookAndFeel, 127.5, false);
    knob.knob->setBounds (10, 10, 250, 250);
    frame.addAndMakeVisible (*knob.knob);
    return frame.createComponentSnapshot (frame.getLocalBounds());
}

juce::Image buttons (SVAImageManager& images)
{
    Backdrop row (juce::Colour (0xff1e3a30));
    row.setSize (2 * 246 + 2 * 70 + 10, 256);

    juce::OwnedArray<juce::ImageButton> made;
    auto place = [&] (bool down, juce::Rectangle<int> bounds)
    {
        auto* button = made.add (new juce::ImageButton());
        button->setImages (true, true, true, *images.buttonImage, 1.0f, {}, *images.buttonImage, 1.0f, {},
                           *images.buttonDownImage, 1.0f, {});
        button->setClickingTogglesState (true);
        button->setToggleState (down, juce::dontSendNotification);
        button->setBounds (bounds);
        row.addAndMakeVisible (*button);
    };

    place (false, { 10, 10, 236, 236 });
    place (true, { 256, 10, 236, 236 });
    place (false, { 502, 98, 60, 60 });   // the size the editor shows it at
    place (true, { 572, 98, 60, 60 });
    return row.createComponentSnapshot (row.getLocalBounds());
}

juce::Image panel (SVAImageManager& images, LookAndFeelSlider& lookAndFeel, bool green, float scale)
{
    Backdrop editor (juce::Colours::black);
    editor.setSize (1140, 246);

    MVW::BackgroundImage background (images.getBackgroundForStyle (green));
    background.setBounds (backgroundBounds.x, backgroundBounds.y, backgroundBounds.width, backgroundBounds.height);
    editor.addAndMakeVisible (background);

    const double values[] = { 60.0, 127.5, 200.0, 255.0, 0.0, 90.0 };
    juce::OwnedArray<Knob> knobs;
    for (size_t i = 0; i < std::size (knobBounds); ++i)
    {
        const auto& b = knobBounds[i];
        auto* knob = knobs.add (new Knob (lookAndFeel, values[i], false));
        knob->knob->setBounds (b.x, b.y, b.width, b.height);
        editor.addAndMakeVisible (*knob->knob);
    }

    juce::ImageButton bypass;
    bypass.setImages (true, true, true, *images.buttonImage, 1.0f, {}, *images.buttonImage, 1.0f, {},
                      *images.buttonDownImage, 1.0f, {});
    bypass.setBounds (bypassBounds.x, bypassBounds.y, bypassBounds.width, bypassBounds.height);
    editor.addAndMakeVisible (bypass);

    juce::ImageComponent screen;
    screen.setImage (*images.getExtraImage (0));
    screen.setBounds (screenBounds.x, screenBounds.y, screenBounds.width, screenBounds.height);
    editor.addAndMakeVisible (screen);

    lookAndFeel.setFilmstrip (*images.knobFilmstrip);
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}

juce::Image component (juce::Component& c, int width, int height)
{
    c.setSize (width, height);
    return c.createComponentSnapshot (c.getLocalBounds());
}

} // namespace

int main (int argc, char** argv)
{
    // Before any thread exists: threads started later inherit the namespace.
    std::string isolationError;
    const bool isolated = sva::test::enterPrivateNetworkNamespace (isolationError);
    const auto outputBase = juce::File::getCurrentWorkingDirectory();
    const juce::File temporaryHome (isolated ? juce::String (sva::test::redirectUserFoldersToTemporary()) : juce::String());

    const juce::ScopedJuceInitialiser_GUI juce;

    const auto folder = outputBase.getChildFile (argc > 1 ? argv[1] : "snapshots");
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    bool ok = true;
    {
        SVAImageManager images;
        LookAndFeelSlider lookAndFeel;
        lookAndFeel.setFilmstrip (*images.knobFilmstrip);

        ok &= writePng (knobRow (images, lookAndFeel), folder.getChildFile ("knob.png"));
        ok &= writePng (bigKnob (lookAndFeel), folder.getChildFile ("knob_large.png"));
        ok &= writePng (buttons (images), folder.getChildFile ("button.png"));
        ok &= writePng (panel (images, lookAndFeel, true, 1.0f), folder.getChildFile ("background_green.png"));
        ok &= writePng (panel (images, lookAndFeel, false, 1.0f), folder.getChildFile ("background_blue.png"));
        ok &= writePng (panel (images, lookAndFeel, true, 2.0f), folder.getChildFile ("background_green_2x.png"));

        AboutUsContent about ("SV24000137", "2.0.3", "Device Serial: ");
        ok &= writePng (component (about, 300, 300), folder.getChildFile ("about.png"));

        InfoWindowContent message ("Heartbeat timeout.\nReconnecting...");
        ok &= writePng (component (message, 340, 200), folder.getChildFile ("message.png"));
    }

    if (isolated)
    {
        ok &= sva::snapshots::renderEditors (folder);
        ok &= sva::snapshots::renderLinkStates (folder);
    }
    else
    {
        std::cerr << "not rendering the whole editor: cannot isolate from the network (" << isolationError << ")\n";
        ok = false;
    }

    if (temporaryHome != juce::File())
        temporaryHome.deleteRecursively();

    return ok ? 0 : 1;
}
