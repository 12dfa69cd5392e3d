// The processor's state through the host's streams, however the host chops them up.
#include "tests/clap/ClapHostFixture.h"

#include <array>
#include <vector>

namespace sva::test::clap
{
namespace
{

// The nine ids follow the same order setDistinctValues uses, so saved[i] lines up with allIds[i].
const clap_id allIds[] = { 2, 4, 6, 1, 3, 5, 7, 0, 100 };

class PluginState : public LoadedPlugin
{
protected:
    const clap_plugin_state_t* state() const { return host->extension<clap_plugin_state_t> (SVA_CLAP_EXT_STATE); }

    // Each id gets a value unlike the others, so a load that mixed ids up would show.
    void setDistinctValues()
    {
        setWithFlush (2, 12.5);
        setWithFlush (4, 44.0);
        setWithFlush (6, 66.66);
        setWithFlush (1, 1.25);
        setWithFlush (3, 200.0);
        setWithFlush (5, 255.0);
        setWithFlush (7, 77.77);
        setWithFlush (0, 1.0);
        setWithFlush (100, 0.0);
    }

    // bytesPerCall caps what each write accepts; SIZE_MAX lets one write take everything.
    std::string savedState (std::size_t bytesPerCall = SIZE_MAX)
    {
        MemoryOutputStream out (bytesPerCall);
        EXPECT_TRUE (state()->save (host->plugin, out.stream()));
        return out.data;
    }
};

TEST_F (PluginState, SavedByOneInstanceLoadedIntoAnotherGivesTheSameValues)
{
    setDistinctValues();
    std::array<double, 9> saved {};
    for (std::size_t i = 0; i < 9; ++i)
        saved[i] = valueOf (allIds[i]);

    // A host that takes one byte per write.
    const auto blob = savedState (1);
    ASSERT_FALSE (blob.empty());
    // The bytes must match whether written one byte at a time or all at once, so the blob does not
    // depend on how the host chops writes.
    EXPECT_EQ (blob, savedState()) << "saving twice gave different bytes";

    // A fresh instance from the same factory, never given these values.
    ClapTestHost second (*library->factory);
    ASSERT_TRUE (second.createPlugin (expectedPluginId));
    const auto* secondState = second.extension<clap_plugin_state_t> (SVA_CLAP_EXT_STATE);
    const auto* secondParams = second.extension<clap_plugin_params_t> (SVA_CLAP_EXT_PARAMS);

    // A host that gives one byte per read.
    MemoryInputStream in (blob, 1);
    ASSERT_TRUE (secondState->load (second.plugin, in.stream()));
    // The load must consume the whole blob and nothing beyond it.
    EXPECT_EQ (in.position, blob.size());

    for (std::size_t i = 0; i < 9; ++i)
    {
        double value = -1;
        ASSERT_TRUE (secondParams->get_value (second.plugin, allIds[i], &value));
        EXPECT_NEAR (value, saved[i], 1e-4) << "id " << allIds[i];
    }

    // The host re-reads the values after a load; the restored values are not reported as edits.
    EXPECT_TRUE (second.pumpUntil ([&] { return (second.rescanFlags.load() & CLAP_PARAM_RESCAN_VALUES) != 0; }, 3000));
    EXPECT_EQ (second.flushRequests.load(), 0);
    EXPECT_TRUE (second.flushedEvents.empty());

    second.destroyPlugin();
    // This is checked after destroy, so teardown calls count too.
    EXPECT_EQ (second.wrongThreadCalls.load(), 0);
}

TEST_F (PluginState, SaveWhileActiveAndLoadBeforeActivation)
{
    setDistinctValues();
    ASSERT_TRUE (host->activate());
    // Saving uses 7-byte writes while active, and loading later uses 5-byte reads, so save and
    // load chunk differently.
    const auto blob = savedState (7);
    host->deactivate();

    // Changed after saving, so the load has something to restore.
    setWithFlush (3, 0.0);
    MemoryInputStream in (blob, 5);
    ASSERT_TRUE (state()->load (host->plugin, in.stream()));
    EXPECT_EQ (valueOf (3), 200.0);
}

TEST_F (PluginState, SaveReportsStreamFailures)
{
    setDistinctValues();

    MemoryOutputStream failing (16);
    // The second write fails.
    failing.failOnCall = 2;
    EXPECT_FALSE (state()->save (host->plugin, failing.stream()));

    MemoryOutputStream stalled (16);
    stalled.zeroOnCall = 1; // a write that takes nothing must not spin forever
    EXPECT_FALSE (state()->save (host->plugin, stalled.stream()));
    // Exactly two write calls must reach the stream before save gives up.
    EXPECT_EQ (stalled.calls, 2);
}

TEST_F (PluginState, LoadReportsStreamFailuresAndKeepsTheValues)
{
    setDistinctValues();
    const auto blob = savedState();
    // Every failed load below must leave this value in place.
    setWithFlush (5, 10.0);

    MemoryInputStream failing (blob, 3);
    failing.failOnCall = 4;
    EXPECT_FALSE (state()->load (host->plugin, failing.stream()));

    MemoryInputStream lying (blob, 3);
    lying.overReport = true;
    // A stream in its over-reporting mode must make the load fail.
    EXPECT_FALSE (state()->load (host->plugin, lying.stream()));

    // A stream with no bytes at all.
    MemoryInputStream empty ("");
    EXPECT_FALSE (state()->load (host->plugin, empty.stream()));

    EXPECT_EQ (valueOf (5), 10.0) << "a failed load changed the parameters";

    // Bytes that are no state of ours are read, then ignored by the processor.
    for (const auto& garbage : std::vector<std::string> { std::string ("VC2!"), std::string (5000, '\xff'), std::string ("<SVA><PARAM id=\"5\""),
                                       blob.substr (0, blob.size() / 2) })
    {
        // Reads are 11 bytes each. The load's result is ignored; only the unchanged id 5 is
        // checked, even for the first half of a valid blob.
        MemoryInputStream in (garbage, 11);
        state()->load (host->plugin, in.stream());
        EXPECT_EQ (valueOf (5), 10.0);
    }
}

} // namespace
} // namespace sva::test::clap
