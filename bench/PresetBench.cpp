// Saving, listing and loading presets with 1000 preset files in nested folders, and what the preset bar
// pays to rebuild its menu before every popup; then listing 20,000 more files whose extensions are spelled
// in every letter case.
#include "bench/BenchSupport.h"
#include "plugin/presets/PresetManager.h"
#include "plugin/presets/PresetPanel.h"
#include "plugin/processor/PluginProcessor.h"

#include <chrono>
#include <cstdlib>

namespace
{
    using Clock = std::chrono::steady_clock;

    double millisecondsSince (Clock::time_point start)
    {
        // Uses the steady clock, so adjustments to the wall clock cannot distort a timing.
        return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
    }

    // 10 folders, each with 10 sub-folders of 10 presets: "Bank 3/Set 7/Preset 5".
    juce::String nameFor (int index)
    {
        // Index 357 gives "Bank 3/Set 5/Preset 7". Indices 0 to 999 make 10 banks of 10 sets,
        // which is 110 folders in all.
        return "Bank " + juce::String (index / 100) + "/Set " + juce::String ((index / 10) % 10) + "/Preset " + juce::String (index % 10);
    }

    void run()
    {
        MVW::PluginProcessor processor;
        auto& manager = *processor.presetManager;
        auto* knob = processor.apvts.getParameter ("1");
        constexpr int presetCount = 1000;

        std::vector<double> saves;
        for (int i = 0; i < presetCount; ++i)
        {
            // The knob is moved before each save, to `i % 256`, so that consecutive files do not
            // hold identical state.
            knob->setValueNotifyingHost (knob->convertTo0to1 (static_cast<float> (i % 256)));
            const auto start = Clock::now();
            manager.savePreset (nameFor (i));
            saves.push_back (millisecondsSince (start));
        }
        sva::bench::printSummary ("savePreset (new file, 1000 files)", sva::bench::summarise (saves), "ms");

        std::vector<double> overwrites;
        for (int i = 0; i < 200; ++i)
        {
            const auto start = Clock::now();
            // 37 shares no factor with 1000, so the 200 indices `(i * 37) % 1000` are distinct
            // names, and each one already exists.
            manager.savePreset (nameFor ((i * 37) % presetCount));
            overwrites.push_back (millisecondsSince (start));
        }
        sva::bench::printSummary ("savePreset (replacing a file)", sva::bench::summarise (overwrites), "ms");

        std::vector<double> listings;
        int listed = 0;
        for (int i = 0; i < 50; ++i)
        {
            const auto start = Clock::now();
            // `listed` keeps the count from the last listing so that it can be printed after the
            // timings.
            listed = manager.getAllPresets().size();
            listings.push_back (millisecondsSince (start));
        }
        sva::bench::printSummary ("getAllPresets (1000 files, 110 folders)", sva::bench::summarise (listings), "ms");
        std::printf ("  listed %d presets\n", listed);

        std::vector<double> loads;
        int loaded = 0;
        for (int i = 0; i < 500; ++i)
        {
            // 7919 is coprime with 1000, so the 500 loads cover 500 distinct presets. A load
            // counts only if the current preset then equals the name asked for.
            const auto name = nameFor ((i * 7919) % presetCount);
            const auto start = Clock::now();
            manager.loadPreset (name);
            loads.push_back (millisecondsSince (start));
            loaded += manager.getCurrentPreset() == name ? 1 : 0;
        }
        sva::bench::printSummary ("loadPreset", sva::bench::summarise (loads), "ms");
        std::printf ("  %d of 500 loads took effect\n", loaded);

        Gui::PresetPanel panel (manager);
        panel.setSize (1060, 38);
        // Finds the first child of the panel that is a `RefreshingComboBox`; if there is none,
        // `box` is null and both rebuild loops run no iterations.
        auto* box = [&panel]() -> Gui::PresetPanel::RefreshingComboBox*
        {
            for (auto* child : panel.getChildren())
                if (auto* combo = dynamic_cast<Gui::PresetPanel::RefreshingComboBox*> (child))
                    return combo;
            return nullptr;
        }();

        std::vector<double> rebuilds;
        // The loop also requires `onBeforePopup` to be set, since calling an empty `std::function`
        // would throw.
        for (int i = 0; box != nullptr && box->onBeforePopup && i < 50; ++i)
        {
            const auto start = Clock::now();
            box->onBeforePopup();
            rebuilds.push_back (millisecondsSince (start));
        }
        sva::bench::printSummary ("preset bar menu rebuild (before each popup)", sva::bench::summarise (rebuilds), "ms");

        // 20,000 more, in one folder, as fxb, FXB, Fxb and fXB in turn.
        const auto many = manager.getPresetsFolder().getChildFile ("Many");
        many.createDirectory();
        // Every new file gets the body of preset 0, so each one is a readable preset and differs
        // only in name and extension.
        const auto content = manager.getPresetFile (nameFor (0)).loadFileAsString();
        const char* const extensions[] = { "fxb", "FXB", "Fxb", "fXB" };
        constexpr int manyCount = 20000;
        // The extension cycles with `i % 4`: "Preset 5" gets "Fxb" and "Preset 7" gets "fXB".
        for (int i = 0; i < manyCount; ++i)
            many.getChildFile ("Preset " + juce::String (i) + "." + extensions[i % 4]).replaceWithText (content);

        std::vector<double> manyListings;
        for (int i = 0; i < 10; ++i)
        {
            const auto start = Clock::now();
            // This listing sees the original 1000 presets plus the 20000 new ones.
            listed = manager.getAllPresets().size();
            manyListings.push_back (millisecondsSince (start));
        }
        sva::bench::printSummary ("getAllPresets (21000 files, 3 in 4 with upper-case letters in the extension)",
                                  sva::bench::summarise (manyListings), "ms");
        std::printf ("  listed %d presets\n", listed);

        std::vector<double> manyRebuilds;
        for (int i = 0; box != nullptr && box->onBeforePopup && i < 10; ++i)
        {
            const auto start = Clock::now();
            box->onBeforePopup();
            manyRebuilds.push_back (millisecondsSince (start));
        }
        sva::bench::printSummary ("preset bar menu rebuild (21000 files)", sva::bench::summarise (manyRebuilds), "ms");

        std::vector<double> mixedLoads;
        for (int i = 0; i < 200; ++i)
        {
            const auto start = Clock::now();
            // 7919 is coprime with 20000, so the 200 names are distinct. They are given without an
            // extension: index 7919 maps to the file "Preset 7919.fXB".
            manager.loadPreset ("Many/Preset " + juce::String ((i * 7919) % manyCount));
            mixedLoads.push_back (millisecondsSince (start));
        }
        sva::bench::printSummary ("loadPreset (file with an upper-case extension among 20000)", sva::bench::summarise (mixedLoads), "ms");
    }
} // namespace

int main()
{
    sva::bench::isolateAndInitialise();
    run();
    // The framework is shut down before the temporary home is deleted, so nothing is still writing
    // into it.
    sva::bench::shutdown();

    // The temporary home holds the 1000 files; it is ours alone.
    if (const char* home = std::getenv ("HOME"); home != nullptr && juce::String (home).startsWith ("/tmp/sva-test-home-"))
        juce::File (juce::String (home)).deleteRecursively();

    // The exit status is always 0; these runs report figures and do not fail.
    return 0;
}
