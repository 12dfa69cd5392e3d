// Real desktop windows: this program runs under a virtual X server (see CMakeLists.txt).
#include "plugin/editor/AboutUs.h"
#include "plugin/editor/AboutUsContent.h"
#include "plugin/editor/InfoWindow.h"
#include "plugin/editor/InfoWindowContent.h"
#include "plugin/editor/MessageWindowStyle.h"
#include "plugin/editor/SettingsWindow.h"
#include "plugin/editor/WindowRegistry.h"
#include "tests/support/MessageThread.h"

#include <gtest/gtest.h>

#if ! defined (_WIN32)
 #include <dlfcn.h>
#endif

using sva::test::MessageThread;

namespace
{

/** The virtual X server runs no window manager, so the atoms that a window manager creates do not exist and
    JUCE's queries for them fail. A host installs an X error handler of its own (JUCE does so only for
    standalone programs); without one, Xlib's default handler ends the process. Install one that ignores the
    errors, through the same libX11 that JUCE loads at run time. */
#if ! defined (_WIN32)
struct IgnoreXErrors : ::testing::Environment
{
    // Looks up XSetErrorHandler at run time through dlopen and dlsym, so the program does not link
    // libX11. If either lookup fails, nothing is installed. The installed handler returns 0 for
    // every error. The handle is never closed, so the library stays loaded for the whole process.
    void SetUp() override
    {
        using ErrorHandler = int (*) (void*, void*);
        using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL))
            if (auto setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler")))
                setHandler ([] (void*, void*) { return 0; });
    }
};

// Registering at namespace scope puts the environment in place before any test runs. googletest
// takes ownership, and the pointer exists only so the call runs during static initialisation.
const auto* const ignoreXErrors = ::testing::AddGlobalTestEnvironment (new IgnoreXErrors());
#endif

// Each test starts with a display check and ends by comparing the count of desktop components with
// the count taken at the start. A window left behind fails the teardown.
struct DesktopWindows : ::testing::Test
{
    int componentsBefore = 0;

    void SetUp() override
    {
        // A fatal failure in SetUp stops the test body from running when there is no primary
        // display.
        ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
            << "no display: run this program under xvfb-run";
        componentsBefore = juce::Desktop::getInstance().getNumComponents();
    }

    void TearDown() override
    {
        // Pumping first lets windows deleted through the message loop disappear before the count
        // is taken.
        MessageThread::pumpFor (20);
        EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore) << "a window was left behind";
    }

    // The centre of the primary display's user area, where the tests expect new message and about
    // windows to open.
    static juce::Point<int> screenCentre()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre();
    }

    /** What the window system does when the title bar's close button is pressed. */
    static void pressTitleBarClose (juce::Component& window)
    {
        // A failed ASSERT here returns only from this helper; the calling test carries on.
        ASSERT_NE (window.getPeer(), nullptr);
        // Takes the path that a native close button would take, into the window's close handling.
        window.getPeer()->handleUserClosingWindow();
    }

    template <typename Content>
    static Content* contentOf (juce::DocumentWindow& window)
    {
        // Returns null when the content is of another type, which the tests check before use.
        return dynamic_cast<Content*> (window.getContentComponent());
    }
};

} // namespace

TEST_F (DesktopWindows, MessageWindowIsCentredWithItsLayoutAndNotAboveOtherPrograms)
{
    auto* window = new InfoWindow ("Connection lost", "Heartbeat timeout.\nReconnecting...");
    // The SafePointer only observes. The test deletes the window itself at the end, so TearDown
    // finds the desktop count it started with.
    juce::Component::SafePointer<InfoWindow> watch (window);

    EXPECT_EQ (window->getName(), "Connection lost");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (window->isAlwaysOnTop()) << "kept above its editor as its dialog, not above every program";
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), MessageWindowStyle::panelColour);
    EXPECT_EQ (window->getWidth(), 340);
    EXPECT_EQ (window->getHeight(), 200);
    EXPECT_EQ (window->getBounds().getCentre(), screenCentre());

    auto* content = contentOf<InfoWindowContent> (*window);
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 340, 200));
    // These are the same OK bounds the content test finds at 340 by 200, so the window lays its
    // content out at full size with nothing around it.
    EXPECT_EQ (content->okButton->getBounds(), juce::Rectangle<int> (131, 156, 78, 24));
    EXPECT_EQ (content->message, "Heartbeat timeout.\nReconnecting...");

    delete watch.getComponent();
}

TEST_F (DesktopWindows, OkDeletesTheMessageWindowAtOnce)
{
    juce::Component::SafePointer<InfoWindow> window (new InfoWindow ("No device", "Nothing answers at 10.77.0.9."));
    contentOf<InfoWindowContent> (*window)->okButton->triggerClick();

    // The deletion is awaited by pumping until the SafePointer turns null, within the 2000 limit.
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return window == nullptr; }, 2000));
}

TEST_F (DesktopWindows, TitleBarCloseDeletesTheMessageWindow)
{
    juce::Component::SafePointer<InfoWindow> window (new InfoWindow ("No device", "Nothing answers."));
    pressTitleBarClose (*window);
    // Checked without pumping: the title-bar close deletes the window during the call itself.
    EXPECT_EQ (window, nullptr);
}

TEST_F (DesktopWindows, OtherButtonsLeaveTheMessageWindowOpen)
{
    juce::Component::SafePointer<InfoWindow> window (new InfoWindow ("Title", "Message"));
    juce::TextButton stranger ("stranger");
    // buttonClicked is called directly with a button the content does not own. The window stays
    // open, and the test deletes it.
    contentOf<InfoWindowContent> (*window)->buttonClicked (&stranger);
    MessageThread::pumpFor (20);

    ASSERT_NE (window, nullptr);
    delete window.getComponent();
}

TEST_F (DesktopWindows, AboutWindowIsCentredWithItsLayout)
{
    // The background colour passed in is used as given. The window is 300 by 300, centred, with
    // the same close and link bounds the content test finds.
    auto* window = new AboutUs ("About Us", juce::Colours::darkgrey, "", "2.0.3", "Device Serial: ");
    juce::Component::SafePointer<AboutUs> watch (window);

    EXPECT_EQ (window->getName(), "About Us");
    EXPECT_TRUE (window->isVisible());
    EXPECT_FALSE (window->isAlwaysOnTop());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colours::darkgrey);
    EXPECT_EQ (window->getWidth(), 300);
    EXPECT_EQ (window->getHeight(), 300);
    EXPECT_EQ (window->getBounds().getCentre(), screenCentre());

    auto* content = contentOf<AboutUsContent> (*window);
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 300, 300));
    EXPECT_EQ (content->closeButton->getBounds(), juce::Rectangle<int> (112, 240, 78, 24));
    EXPECT_EQ (content->websiteLink->getBounds(), juce::Rectangle<int> (75, 137, 150, 20));
    EXPECT_EQ (content->serialText, "Device Serial: ");

    delete watch.getComponent();
}

TEST_F (DesktopWindows, CloseAndTitleBarDeleteTheAboutWindow)
{
    juce::Component::SafePointer<AboutUs> byButton (new AboutUs ("About Us", juce::Colours::black, "S1", "2.0.3", "Device Serial: "));
    juce::Component::SafePointer<AboutUs> byTitleBar (new AboutUs ("About Us", juce::Colours::black, "S1", "2.0.3", "Device Serial: "));

    // The close button deletes only its own window, through the loop. The title bar then deletes
    // the other one at once.
    contentOf<AboutUsContent> (*byButton)->closeButton->triggerClick();
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return byButton == nullptr; }, 2000));
    ASSERT_NE (byTitleBar, nullptr);

    pressTitleBarClose (*byTitleBar);
    EXPECT_EQ (byTitleBar, nullptr);
}

TEST_F (DesktopWindows, TwoAboutWindowsOpenOneAboveTheOther)
{
    juce::Component::SafePointer<AboutUs> first (new AboutUs ("About Us", juce::Colours::black, "", "2.0.3", "Device Serial: "));
    juce::Component::SafePointer<AboutUs> second (new AboutUs ("About Us", juce::Colours::black, "", "2.0.3", "Device Serial: "));

    // Both windows open at the same centred bounds, with no offset for the second.
    EXPECT_EQ (first->getBounds(), second->getBounds());
    EXPECT_EQ (second->getBounds().getCentre(), screenCentre());

    delete first.getComponent();
    delete second.getComponent();
}

TEST_F (DesktopWindows, RegistryClosesTheWindowsStillOpen)
{
    juce::Component::SafePointer<InfoWindow> info;
    juce::Component::SafePointer<AboutUs> about;
    juce::Component::SafePointer<AboutUs> closedEarly;

    {
        MVW::WindowRegistry registry;
        // adopt hands back the window it was given, so SafePointers can watch it while the
        // registry owns it.
        info = registry.adopt (new InfoWindow ("Connection lost", "Heartbeat timeout.\nReconnecting..."));
        about = registry.adopt (new AboutUs ("About Us", juce::Colours::black, "", "2.0.3", "Device Serial: "));
        closedEarly = registry.adopt (new AboutUs ("About Us", juce::Colours::black, "", "2.0.3", "Device Serial: "));
        EXPECT_EQ (registry.numOpen(), 3);

        // A window that closes itself leaves the registry with nothing to delete twice.
        pressTitleBarClose (*closedEarly);
        EXPECT_EQ (closedEarly, nullptr);
        // numOpen counts only windows still alive: closing one by its title bar drops it from 3 to
        // 2.
        EXPECT_EQ (registry.numOpen(), 2);
    }

    // Leaving the scope destroyed the registry, which deleted the two windows still open.
    EXPECT_EQ (info, nullptr);
    EXPECT_EQ (about, nullptr);
}

TEST_F (DesktopWindows, RegistryCanCloseEverythingAndBeUsedAgain)
{
    MVW::WindowRegistry registry;
    juce::Component::SafePointer<InfoWindow> first (registry.adopt (new InfoWindow ("One", "1")));
    // closeAll deletes the adopted window at once and leaves the registry empty but usable. A
    // later window closed by its own OK also leaves numOpen at 0.
    registry.closeAll();
    EXPECT_EQ (first, nullptr);
    EXPECT_EQ (registry.numOpen(), 0);

    juce::Component::SafePointer<InfoWindow> second (registry.adopt (new InfoWindow ("Two", "2")));
    contentOf<InfoWindowContent> (*second)->okButton->triggerClick();
    EXPECT_TRUE (MessageThread::pumpUntil ([&] { return second == nullptr; }, 2000));
    EXPECT_EQ (registry.numOpen(), 0);
}

TEST_F (DesktopWindows, SettingsWindowIsBuiltHiddenOffTheDesktopAndCloseOnlyHidesIt)
{
    // Owned by a unique_ptr, so the window is deleted at the end of the test body, before TearDown
    // counts.
    auto window = std::make_unique<SettingsWindow>();

    EXPECT_EQ (window->getName(), "Settings");
    EXPECT_FALSE (window->isOnDesktop());
    EXPECT_EQ (window->getPeer(), nullptr) << "a window nobody shows must own no native window";
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore);
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff2f4f4f));
    EXPECT_EQ (window->getWidth(), 400);
    EXPECT_EQ (window->getHeight(), 300);
    EXPECT_TRUE (window->isResizable());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getContentComponent(), window->tabs.get());
    EXPECT_EQ (window->tabs->getNumTabs(), 0);
    EXPECT_EQ (window->tabs->getOrientation(), juce::TabbedButtonBar::TabsAtTop);
    // Masks the flags so that only the close-button bit is compared.
    EXPECT_EQ (window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasCloseButton,
               juce::ComponentPeer::windowHasCloseButton);

    window->setVisible (true);
    // closeButtonPressed hides the window without putting it on the desktop.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_FALSE (window->isOnDesktop());

    // Were it ever put on the desktop and shown, the title bar's close button would only hide it.
    window->addToDesktop (window->getDesktopWindowStyleFlags());
    window->setVisible (true);
    // Through the peer, the close only hides the window. It stays on the desktop until the
    // unique_ptr deletes it.
    pressTitleBarClose (*window);
    EXPECT_FALSE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
}
