// The built VST3 in a plain host (dlopen and the interfaces alone, no framework) whose run loop works the
// way the VST3 SDK's own editor host does: one entry per descriptor, and each unregister call removes one
// entry and releases the handler once. Whatever the plug-in leaves registered there when its editor goes,
// such a host calls into, or releases, after the library is gone.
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
#include <string>
#include <vector>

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

TEST (Vst3InSdkStyleRunLoop, TheEditorLeavesNoHandlerInTheHostsRunLoopAndTheLibraryUnloads)
{
    ASSERT_TRUE (server().isRunning()) << server().error;
    setenv ("DISPLAY", server().display.c_str(), 1);
    sva::test::clap::HostWindow window (server().display, 1600, 800, 0x0000ff);
    ASSERT_TRUE (window.isOpen());

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto* library = dlopen (SVA_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << dlerror();
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
        auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (library, "GetPluginFactory"));
        ASSERT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
        ASSERT_TRUE (moduleEntry (library));
        auto* factory = getFactory();
        ASSERT_NE (factory, nullptr);

        Vst::IComponent* component = nullptr;
        Vst::IEditController* controller = nullptr;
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
        ASSERT_NE (component, nullptr);
        ASSERT_NE (controller, nullptr);
        ASSERT_EQ (component->initialize (nullptr), kResultOk);
        ASSERT_EQ (controller->initialize (nullptr), kResultOk);

        auto* componentPoint = queryFrom<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        auto* controllerPoint = queryFrom<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);

        SdkStyleRunLoop loop;
        {
            auto* view = controller->createView (Vst::ViewType::kEditor);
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

        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
        componentPoint->release();
        controllerPoint->release();
        controller->terminate();
        component->terminate();
        controller->release();
        component->release();
        factory->release();
        EXPECT_TRUE (moduleExit());
        EXPECT_EQ (dlclose (library), 0);

        // The SDK's host releases what is still registered when it shuts down, after the library is gone;
        // with the table empty there is nothing to release. Asserted again after the library went: a
        // handler registered late would be left here too.
        ASSERT_TRUE (loop.handlers.empty()) << "a handler of the unloaded library is still registered";
        ASSERT_TRUE (loop.timers.empty()) << "a timer of the unloaded library is still registered";
    }
}

} // namespace
