// The built VST3 and VST2 libraries as a plain host sees them: loaded with dlopen, entered through their
// exported entry points only, with no framework in between and no speaker negotiation. Then unloaded:
// dlclose must leave nothing of them mapped.
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/fst/fst.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

namespace
{

// One built library as the tests see it: a label that names the test instance, the path the build
// passes in, and the exact set of dynamic symbols it may define.
struct Library
{
    const char* label;
    const char* path;
    // Compared as a whole set with what nm lists, so an extra export fails just as a missing entry
    // point does.
    std::set<std::string> entryPoints;
};

// Lets gtest print the parameter by its label in test output instead of dumping the struct's
// bytes.
void PrintTo (const Library& library, std::ostream* out) { *out << library.label; }

// VST3 is expected to define three symbols and VST2 two; any other defined dynamic symbol makes
// ExportsOnlyItsEntryPoints fail.
const Library libraries[] = {
    { "VST3", SVA_VST3_BINARY, { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
    { "VST2", SVA_VST2_LIBRARY, { "VSTPluginMain", "main" } },
};

/** Whether any mapping of this process comes from the file. */
bool isMapped (const std::string& path)
{
    // Each line of this file ends with the pathname of a file-backed mapping, so the path is
    // matched as a plain text suffix and must be spelled as the kernel shows it.
    std::ifstream maps ("/proc/self/maps");
    std::string line;
    while (std::getline (maps, line))
        if (line.size() >= path.size() && line.compare (line.size() - path.size(), path.size(), path) == 0)
            return true;
    // Also reached when the maps file cannot be opened, since the first getline then fails.
    return false;
}

/** `nm -D --defined-only`: the names the library exports, with their nm type letters. */
std::set<std::string> exportedNames (const std::string& path, std::string& listing)
{
    std::set<std::string> names;
    // Stderr is merged into the pipe so that nm's own error messages land in the listing shown on
    // failure.
    const auto command = "nm -D --defined-only '" + path + "' 2>&1";
    // If popen fails, the empty set is returned and the comparison with the entry points fails.
    if (auto* pipe = popen (command.c_str(), "r"))
    {
        char line[4096];
        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            listing += line;
            std::string text (line);
            // Strips the trailing newline; on a line of only newline characters find_last_not_of
            // gives npos, and npos + 1 wraps to 0, which empties the text.
            text.erase (text.find_last_not_of ("\r\n") + 1);
            // A line such as "0000000000001234 T GetPluginFactory" yields "GetPluginFactory" as
            // the field after the last space; any other line with a space, such as an error
            // message, adds a stray word and so fails the test.
            const auto lastSpace = text.find_last_of (' ');
            if (lastSpace != std::string::npos)
                names.insert (text.substr (lastSpace + 1));
        }
        pclose (pipe);
    }
    return names;
}

class BuiltLibrary : public ::testing::TestWithParam<Library> {};

TEST_P (BuiltLibrary, ExportsOnlyItsEntryPoints)
{
    std::string listing;
    const auto names = exportedNames (GetParam().path, listing);
    EXPECT_EQ (names, GetParam().entryPoints) << listing;
}

// Names the instances after the label, so the tests show up as
// Formats/BuiltLibrary.ExportsOnlyItsEntryPoints/VST3 and /VST2.
INSTANTIATE_TEST_SUITE_P (Formats, BuiltLibrary, ::testing::ValuesIn (libraries),
                          [] (const auto& info) { return std::string (info.param.label); });

//==============================================================================
// VST2: the AEffect as the library hands it over, read directly.

intptr_t plainHostCallback (AEffect*, int opcode, int, intptr_t, void*, float)
{
    // A plain host: it knows its version and nothing else.
    return opcode == audioMasterVersion ? 2400 : 0;
}

using Vst2Entry = AEffect* (*) (AEffectDispatcherProc);

TEST (PlainVst2Host, ReadsTwoInputsAndTwoOutputsAndUnloadsTheLibraryAfterClosing)
{
    // A second round shows the library loads and works again after it has been fully unmapped.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        // RTLD_NOW makes an unresolved symbol fail dlopen here; RTLD_LOCAL keeps the library's
        // symbols out of the global namespace.
        auto* handle = dlopen (SVA_VST2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();
        auto entry = reinterpret_cast<Vst2Entry> (dlsym (handle, "VSTPluginMain"));
        ASSERT_NE (entry, nullptr);

        auto* effect = entry (plainHostCallback);
        ASSERT_NE (effect, nullptr);
        EXPECT_EQ (effect->magic, kEffectMagic);
        // The channel counts are read before effOpen, as a host scanning plug-ins sees them, and
        // again after it.
        EXPECT_EQ (effect->numInputs, 2);
        EXPECT_EQ (effect->numOutputs, 2);

        effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);
        EXPECT_EQ (effect->numInputs, 2);
        EXPECT_EQ (effect->numOutputs, 2);
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);

        // Checked while the library is loaded so that the later false result cannot come from a
        // path that never matches.
        EXPECT_TRUE (isMapped (SVA_VST2_LIBRARY));
        // dlclose returns 0 on success.
        EXPECT_EQ (dlclose (handle), 0);
        EXPECT_FALSE (isMapped (SVA_VST2_LIBRARY)) << "dlclose left the library mapped";
    }
}

//==============================================================================
// VST3: the factory and the component, through the interfaces alone.

using namespace Steinberg;

TEST (PlainVst3Host, ComponentHasOneStereoBusEachWayAndTheLibraryUnloadsAfterItIsReleased)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        auto* handle = dlopen (SVA_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (handle, nullptr) << dlerror();
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*)()> (dlsym (handle, "GetPluginFactory"));
        ASSERT_TRUE (moduleEntry != nullptr && moduleExit != nullptr && getFactory != nullptr);
        // ModuleEntry must be given the handle and return true before the factory is asked for.
        ASSERT_TRUE (moduleEntry (handle));

        auto* factory = getFactory();
        ASSERT_NE (factory, nullptr);

        Vst::IComponent* component = nullptr;
        // Stops at the first class that yields a component; classes of other categories are
        // skipped.
        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info {};
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component));
        }
        ASSERT_NE (component, nullptr);
        // Initialized without a host context: a plain host passes nothing.
        ASSERT_EQ (component->initialize (nullptr), kResultOk);

        for (const auto direction : { Vst::kInput, Vst::kOutput })
        {
            ASSERT_EQ (component->getBusCount (Vst::kAudio, direction), 1);
            Vst::BusInfo bus {};
            ASSERT_EQ (component->getBusInfo (Vst::kAudio, direction, 0, bus), kResultOk);
            EXPECT_EQ (bus.channelCount, 2) << (direction == Vst::kInput ? "input" : "output");
        }

        // Everything the library handed out is terminated and released, and ModuleExit runs,
        // before dlclose, so no code of the library is needed after it is unmapped.
        component->terminate();
        component->release();
        factory->release();
        EXPECT_TRUE (moduleExit());

        EXPECT_EQ (dlclose (handle), 0);
        EXPECT_FALSE (isMapped (SVA_VST3_BINARY)) << "dlclose left the library mapped";
    }
}

} // namespace
