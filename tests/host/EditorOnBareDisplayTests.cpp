// The editors of the built VST3 and VST2, opened through JUCE's hosting classes on a private X server that
// runs no window manager, under Xlib's default error handler: an X error the plug-in causes ends this
// process, as it ends a host that installs no handler of its own.
#include "tests/clap/XDisplay.h"
#include "tests/host/HostedDeliverables.h"
#include "tests/support/MessageThread.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using sva::test::HostedDeliverable;
using sva::test::MessageThread;
using sva::test::clap::describeWindows;
using sva::test::clap::HostWindow;
using sva::test::clap::TopLevelWindow;
using sva::test::clap::XvfbServer;

namespace
{

/** A deliverable's editor in a host window of one kind, and the window-manager names the server must lack
    before the first editor opens. */
struct HostedEditorCase
{
    std::string label;
    HostedDeliverable deliverable;
    HostWindow::Kind kind;
    std::vector<const char*> missing;
};

void PrintTo (const HostedEditorCase& c, std::ostream* out) { *out << c.label; }

std::vector<HostedEditorCase> hostedEditorCases()
{
    std::vector<HostedEditorCase> cases;
    for (const auto& deliverable : sva::test::builtHostedDeliverables())
    {
        if (juce::String (deliverable.label) == "VST3")
        {
            // A plain host's window: no name at all, or only those that asking for the close request makes.
            cases.push_back ({ "VST3_NoNameAtAll", deliverable, HostWindow::Kind::plainXlib,
                               { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE" } });
            cases.push_back ({ "VST3_OnlyTheCloseRequest", deliverable, HostWindow::Kind::closeRequestOnly,
                               { "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE" } });
        }
        else
        {
            // JUCE's VST2 hosting builds its own window, and reads the names, before it asks the plug-in for
            // its editor: on a bare server this host's own side would fail first, so the VST2 gets a
            // toolkit's window, which has made the protocol names and WM_STATE as every toolkit does.
            cases.push_back ({ deliverable.label, deliverable, HostWindow::Kind::toolkit,
                               { "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE" } });
        }
    }
    return cases;
}

class HostedEditorOnBareDisplay : public ::testing::TestWithParam<HostedEditorCase>
{
protected:
    static void SetUpTestSuite()
    {
        // Xlib's own handler: an X error is fatal from here on.
        XSetErrorHandler (nullptr);
        if (server().isRunning())
            setenv ("DISPLAY", server().display.c_str(), 1);
    }

    /** Stopped only when the program ends: the framework keeps its connection until it shuts down after the
        tests, and a server gone before then would end the program. */
    static XvfbServer& server()
    {
        static XvfbServer instance;
        return instance;
    }

    void SetUp() override
    {
        ASSERT_TRUE (server().isRunning()) << server().error;
        // The host's window exists before the framework first talks to the server, as in any host, on a
        // server where no window manager has run: only the names that window made exist until the plug-in
        // makes the rest (CTest runs each case in a process, and so on a server, of its own; later cases of
        // one process find the names the first one made).
        window = std::make_unique<HostWindow> (server().display, 1600, 800, 0x0000ff, GetParam().kind);
        ASSERT_TRUE (window->isOpen());
        static bool firstCase = true;
        if (std::exchange (firstCase, false))
        {
            for (const auto* name : GetParam().missing)
            {
                ASSERT_FALSE (sva::test::clap::serverKnowsAtom (server().display, name)) << name << " exists: the server is not bare";
            }
        }

        const auto& deliverable = GetParam().deliverable;
        format = deliverable.makeFormat();
        juce::String error;
        ASSERT_TRUE (sva::test::describeHostedDeliverable (deliverable, *format, description, error)) << error;
        instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    void TearDown() override
    {
        instance.reset();
        MessageThread::pumpFor (50);
        window.reset();
    }

    /** Lets the posted work of host and plug-in run, then lists what the screen shows. */
    std::vector<TopLevelWindow> screenAfterSettling()
    {
        MessageThread::pumpFor (150);
        return sva::test::clap::viewableTopLevelWindows (server().display);
    }

    std::unique_ptr<HostWindow> window;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

TEST_P (HostedEditorOnBareDisplay, OnlyTheHostWindowIsOnScreenWhileTheEditorOpensAndClosesTenTimes)
{
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        // Embedded in the host's window, as a host embeds the editor component it was given.
        editor->addToDesktop (0, reinterpret_cast<void*> (window->id()));
        editor->setVisible (true);
        ASSERT_TRUE (MessageThread::pumpUntil ([&]
        {
            const auto children = window->children();
            return children.size() == 1 && children[0].viewable && children[0].width >= 570;
        }, 5000)) << "the editor is not embedded in the host's window";

        const auto open = screenAfterSettling();
        ASSERT_EQ (open.size(), 1u) << "on screen with the editor open:" << describeWindows (open);
        EXPECT_EQ (open[0].window, window->id()) << describeWindows (open);

        editor.reset();
        ASSERT_TRUE (MessageThread::pumpUntil ([&] { return window->children().empty(); }, 3000))
            << "the editor's window stayed";

        const auto closed = screenAfterSettling();
        ASSERT_EQ (closed.size(), 1u) << "on screen after closing the editor:" << describeWindows (closed);
        EXPECT_EQ (closed[0].window, window->id());
    }
}

INSTANTIATE_TEST_SUITE_P (Deliverables, HostedEditorOnBareDisplay,
                          ::testing::ValuesIn (hostedEditorCases()),
                          [] (const auto& info) { return info.param.label; });

} // namespace
