// The built VST3 in a plain host (dlopen and the interfaces alone, no framework) whose run loop works the
// way the VST3 SDK's own editor host does: one entry per descriptor, and each unregister call removes one
// entry and releases the handler once. Whatever the plug-in leaves registered there when its editor goes,
// such a host calls into, or releases, after the library is gone.
// And the same host with a GUI toolkit's X error handling: one handler for the whole process, which ends a
// GTK host on an error of any connection, the plug-in's own included.
#include "tests/clap/XDisplay.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with the names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xproto.h>

using namespace Steinberg;

namespace
{

bool sameIid (const TUID a, const TUID b) { return std::memcmp (a, b, sizeof (TUID)) == 0; }

/** The host's frame for the editor, and its run loop: a table of descriptors, each with the one handler
    registered for it, and of timers. */
class SdkStyleRunLoop : public IPlugFrame, public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, IPlugFrame_iid) || sameIid (iid, FUnknown_iid))
        {
            *object = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        if (sameIid (iid, Linux::IRunLoop_iid))
        {
            *object = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

    // Owned by the test, on its stack: counting references would change nothing.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView*, ViewRect*) override { return kResultTrue; }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr || handlers.count (fd) != 0)
            return kInvalidArgument;
        handler->addRef();
        handlers.emplace (fd, handler);
        ++registrations;
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        // One descriptor per call: the first entry that holds this handler.
        for (auto entry = handlers.begin(); entry != handlers.end(); ++entry)
        {
            if (entry->second == handler)
            {
                handler->release();
                handlers.erase (entry);
                return kResultTrue;
            }
        }
        return handler == nullptr ? kInvalidArgument : kResultFalse;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        handler->addRef();
        timers.push_back (handler);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        for (auto timer = timers.begin(); timer != timers.end(); ++timer)
        {
            if (*timer == handler)
            {
                handler->release();
                timers.erase (timer);
                return kResultTrue;
            }
        }
        return kResultFalse;
    }

    /** Runs the loop for a while: ready descriptors and the timers, as the host's main loop does. */
    void runFor (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            std::vector<pollfd> fds;
            for (const auto& entry : handlers)
                fds.push_back ({ entry.first, POLLIN, 0 });
            poll (fds.data(), fds.size(), 10);

            for (const auto& fd : fds)
            {
                // A callback may change the table, so each descriptor is looked up again.
                if ((fd.revents & POLLIN) != 0)
                    if (auto entry = handlers.find (fd.fd); entry != handlers.end())
                        entry->second->onFDIsSet (fd.fd);
            }

            for (auto* timer : std::vector<Linux::ITimerHandler*> (timers))
                timer->onTimer();
        }
    }

    std::map<Linux::FileDescriptor, Linux::IEventHandler*> handlers;
    std::vector<Linux::ITimerHandler*> timers;
    int registrations = 0;
};

template <typename Interface>
Interface* queryFrom (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}

sva::test::clap::XvfbServer& server()
{
    // Kept until the program ends: a server gone while a library still holds its connection ends the program.
    static sva::test::clap::XvfbServer instance;
    return instance;
}

/** The built VST3 as a plain host holds it: the library, its factory and one instance, component and
    controller connected to each other. */
struct PlainVst3Instance
{
    void* library = nullptr;
    bool (*moduleExit)() = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;

    ::testing::AssertionResult load()
    {
        library = dlopen (SVA_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return ::testing::AssertionFailure() << dlerror();
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
        moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (library, "GetPluginFactory"));
        if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr || ! moduleEntry (library))
            return ::testing::AssertionFailure() << "no module entry points";
        factory = getFactory();
        if (factory == nullptr)
            return ::testing::AssertionFailure() << "no factory";

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) != kResultOk)
                continue;
            if (std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
            else if (std::strcmp (info.category, kVstComponentControllerClass) == 0)
                factory->createInstance (info.cid, Vst::IEditController_iid, reinterpret_cast<void**> (&controller));
        }
        if (component == nullptr || controller == nullptr)
            return ::testing::AssertionFailure() << "no component or no controller";
        if (component->initialize (nullptr) != kResultOk || controller->initialize (nullptr) != kResultOk)
            return ::testing::AssertionFailure() << "initialize failed";

        componentPoint = queryFrom<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = queryFrom<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        if (componentPoint == nullptr || controllerPoint == nullptr)
            return ::testing::AssertionFailure() << "no connection points";
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        return ::testing::AssertionSuccess();
    }

    /** Ends the instance and unloads the library, as a host closing the plug-in does. */
    ::testing::AssertionResult unload()
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        componentPoint->release();
        controllerPoint->release();
        controller->terminate();
        component->terminate();
        controller->release();
        component->release();
        factory->release();
        const bool exited = moduleExit();
        const int closed = dlclose (library);
        library = nullptr;
        if (! exited || closed != 0)
            return ::testing::AssertionFailure() << "ModuleExit " << exited << ", dlclose " << closed;
        return ::testing::AssertionSuccess();
    }
};

TEST (Vst3InSdkStyleRunLoop, TheEditorLeavesNoHandlerInTheHostsRunLoopAndTheLibraryUnloads)
{
    ASSERT_TRUE (server().isRunning()) << server().error;
    setenv ("DISPLAY", server().display.c_str(), 1);
    sva::test::clap::HostWindow window (server().display, 1600, 800, 0x0000ff);
    ASSERT_TRUE (window.isOpen());

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        PlainVst3Instance plugin;
        ASSERT_TRUE (plugin.load());

        SdkStyleRunLoop loop;
        {
            auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
            ASSERT_NE (view, nullptr);
            ASSERT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
            ASSERT_EQ (view->setFrame (&loop), kResultTrue);
            ASSERT_EQ (view->attached (reinterpret_cast<void*> (window.id()), kPlatformTypeX11EmbedWindowID), kResultTrue);
            loop.runFor (500);

            EXPECT_GE (loop.registrations, 2) << "the editor did not run on the host's loop";
            EXPECT_FALSE (loop.handlers.empty());
            EXPECT_EQ (window.children().size(), 1u) << "the editor is not embedded in the host's window";

            view->removed();
            view->setFrame (nullptr);
            view->release();
        }

        // What the editor registered, it has taken back: nothing is left for the host to call or release.
        EXPECT_TRUE (loop.handlers.empty()) << loop.handlers.size() << " descriptors still registered";
        loop.runFor (100);

        EXPECT_TRUE (plugin.unload());

        // The SDK's host releases what is still registered when it shuts down, after the library is gone;
        // with the table empty there is nothing to release. Asserted again after the library went: a
        // handler registered late would be left here too.
        ASSERT_TRUE (loop.handlers.empty()) << "a handler of the unloaded library is still registered";
        ASSERT_TRUE (loop.timers.empty()) << "a timer of the unloaded library is still registered";
    }
}

/** A toolkit's X error handling as GTK 2 does it: one handler for the process, installed when the toolkit
    starts; the toolkit's error traps put the same handler in and, when they end, put back whatever they
    found when they began. It records what reaches it (on whichever thread Xlib reports the error). */
struct ToolkitErrors
{
    struct Error
    {
        Display* display;
        int requestCode;
        int errorCode;
    };

    static int handle (Display* display, XErrorEvent* event)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        seen.push_back ({ display, event->request_code, event->error_code });
        return 0;
    }

    static XErrorHandler beginTrap() { return XSetErrorHandler (&handle); }
    static void endTrap (XErrorHandler found) { XSetErrorHandler (found); }

    /** The errors that reached the handler from connections other than the one given. */
    static std::vector<Error> from (Display* other, bool fromOthers)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<Error> result;
        for (const auto& error : seen)
            if ((error.display != other) == fromOthers)
                result.push_back (error);
        return result;
    }

    static std::string describe (const std::vector<Error>& errors)
    {
        std::ostringstream text;
        for (const auto& error : errors)
            text << " [request " << error.requestCode << ", error " << error.errorCode << "]";
        return text.str();
    }

    static inline std::mutex mutex;
    static inline std::vector<Error> seen;
};

/** Makes one BadWindow error on the host's connection: a query of a window that is gone. */
void provokeErrorOn (Display* display)
{
    const auto gone = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow (display, gone);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, gone, &root, &parent, &children, &count) != 0 && children != nullptr)
        XFree (children);
    XSync (display, False);
}

// Hosts destroy their parent window before telling the plug-in (GTK's widgets go before the plug-in's view
// is removed), and the framework in the plug-in asks the server about windows that are not its own (the one
// with the focus, and its parents), which may go at any moment. The errors its requests then raise arrive on
// the plug-in's own connection; under a toolkit's handler they must neither end nor reach the host, while
// the host's own errors still reach its handler, its traps work, and nothing of the unloaded library is left
// as the process's handler.
TEST (Vst3InToolkitHost, ErrorsOfThePluginsOwnConnectionNeverReachTheHostsHandler)
{
    ASSERT_TRUE (server().isRunning()) << server().error;
    setenv ("DISPLAY", server().display.c_str(), 1);

    XSetErrorHandler (&ToolkitErrors::handle);
    Display* host = XOpenDisplay (server().display.c_str());
    ASSERT_NE (host, nullptr);

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        PlainVst3Instance plugin;
        ASSERT_TRUE (plugin.load());
        auto window = std::make_unique<sva::test::clap::HostWindow> (server().display, 1600, 800, 0x00ff00);
        ASSERT_TRUE (window->isOpen());

        SdkStyleRunLoop loop;
        // The view is made inside one of the toolkit's error traps, which ends before the view is attached.
        const auto found = ToolkitErrors::beginTrap();
        auto* view = plugin.controller->createView (Vst::ViewType::kEditor);
        ToolkitErrors::endTrap (found);
        ASSERT_NE (view, nullptr);
        ASSERT_EQ (view->setFrame (&loop), kResultTrue);
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (window->id()), kPlatformTypeX11EmbedWindowID), kResultTrue);
        loop.runFor (500);
        ASSERT_EQ (window->children().size(), 1u) << "the editor is not embedded in the host's window";

        // The host's own errors still reach the host's handler, in a trap and outside one.
        const auto hostErrorsBefore = ToolkitErrors::from (host, false).size();
        provokeErrorOn (host);
        const auto inTrap = ToolkitErrors::beginTrap();
        provokeErrorOn (host);
        ToolkitErrors::endTrap (inTrap);
        const auto hostErrors = ToolkitErrors::from (host, false);
        ASSERT_EQ (hostErrors.size(), hostErrorsBefore + 2);
        EXPECT_EQ (hostErrors.back().requestCode, X_QueryTree);

        // The parent window goes first, the plug-in's window inside it with it; the editor goes on drawing
        // and handling events for a while, then is removed.
        window.reset();
        loop.runFor (500);
        view->removed();
        loop.runFor (200);
        view->setFrame (nullptr);
        view->release();
        loop.runFor (200);

        const auto fromPlugin = ToolkitErrors::from (host, true);
        EXPECT_TRUE (fromPlugin.empty()) << fromPlugin.size() << " errors of the plug-in's connection reached the host:"
                                         << ToolkitErrors::describe (fromPlugin);
        ASSERT_TRUE (plugin.unload());

        // The library is gone: the process's handler is the host's own again.
        const auto current = XSetErrorHandler (&ToolkitErrors::handle);
        EXPECT_EQ (current, &ToolkitErrors::handle) << "the process's error handler is not the host's after unloading";
    }

    XCloseDisplay (host);
    sva::test::clap::useXlibDefaultErrorHandler();
}

} // namespace
