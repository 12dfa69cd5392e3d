// Every stored input of every fuzz target (its seeds and each input that once broke it) replayed through
// the same entry point, so that a mended fault stays mended in every build, sanitizer or not.
#include "tests/fuzz/FuzzEntries.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <vector>

namespace
{
    using Entry = int (*) (const std::uint8_t*, std::size_t);

    struct Surface { const char* folder; Entry entry; };

    const Surface surfaces[] = {
        { "report", svaFuzzReport },       { "http", svaFuzzHttp },         { "info", svaFuzzInfo },
        { "dinfo", svaFuzzDinfo },         { "discovery", svaFuzzDiscovery }, { "preset", svaFuzzPreset },
        { "host_state", svaFuzzHostState }, { "settings", svaFuzzSettings }, { "folders", svaFuzzFolders },
        { "xml_reader", svaFuzzXmlReader }, { "parameter_text", svaFuzzParameterText },
    };

    struct StoredInput
    {
        const Surface* surface;
        juce::File file;
    };

    [[maybe_unused]] void PrintTo (const StoredInput& c, std::ostream* out) { *out << c.surface->folder << "/" << c.file.getFileName(); }

    std::vector<StoredInput> storedInputs()
    {
        std::vector<StoredInput> inputs;
        const juce::File corpus (juce::String (SVA_FUZZ_CORPUS));

        for (const auto& surface : surfaces)
        {
            auto files = corpus.getChildFile (surface.folder).findChildFiles (juce::File::findFiles, false, "*");
            files.sort();
            for (const auto& file : files)
                inputs.push_back ({ &surface, file });
        }
        return inputs;
    }

    class StoredFuzzInput : public ::testing::TestWithParam<StoredInput> {};

    TEST_P (StoredFuzzInput, PassesItsEntryPoint)
    {
        const auto& input = GetParam();
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.file.loadFileAsData (bytes)) << input.file.getFullPathName();

        // The entry aborts on a broken promise; reaching the end means the input was handled as defined.
        EXPECT_EQ (input.surface->entry (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize()), 0);
    }

    std::string readableName (const ::testing::TestParamInfo<StoredInput>& info)
    {
        juce::String name = juce::String (info.param.surface->folder) + "_" + info.param.file.getFileNameWithoutExtension();
        juce::String safe;
        for (auto c : name)
            safe += juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c) : juce::String ("_");
        return safe.toStdString();
    }

    INSTANTIATE_TEST_SUITE_P (Corpus, StoredFuzzInput, ::testing::ValuesIn (storedInputs()), readableName);
} // namespace
