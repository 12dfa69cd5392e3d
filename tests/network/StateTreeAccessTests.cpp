/*
 * Checks StateTreeAccess::of, which hands out one shared mirror per tree object and builds a fresh
 * one once the last user releases it. The mirror follows writes to the root's properties, ignores
 * the same property on child entries, and follows an assignment that redirects the tree, dropping
 * values the new tree lacks. A reader thread then checks that reads made while another thread
 * writes never see a partly written value.
 */
#include "modules/state_tree/StateTreeAccess.h"
#include "modules/vocabulary/Identifiers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using MVW::StateTreeAccess;

TEST (StateTreeAccess, EveryUserOfATreeObjectSharesOneMirror)
{
    // Both trees have the same type name, so a different mirror for the second shows that sharing
    // goes by tree object, not by content.
    juce::ValueTree first ("SVA"), second ("SVA");
    auto mirror = StateTreeAccess::of (first);
    EXPECT_EQ (StateTreeAccess::of (first), mirror);
    EXPECT_NE (StateTreeAccess::of (second), mirror);

    // Once its last user lets go, the next user gets a mirror that reads the tree anew.
    mirror.reset();
    first.setProperty (SERIAL, "AB12345678", nullptr);
    // The serial is written after the only shared pointer is released, so the value read shows
    // that the new mirror starts from the tree's current contents.
    EXPECT_EQ (StateTreeAccess::of (first)->read (SERIAL).toString(), "AB12345678");
}

TEST (StateTreeAccess, FollowsTheRootsWritesAndARedirect)
{
    juce::ValueTree state ("SVA");
    const auto mirror = StateTreeAccess::of (state);
    // Before anything is written, read gives void and the typed getters fall back to false and
    // port 80.
    EXPECT_TRUE (mirror->read (DEVICE_IP).isVoid());
    EXPECT_FALSE (mirror->pluginInit());
    EXPECT_EQ (mirror->httpPort(), 80);

    const struct { const juce::Identifier& property; juce::var value; } rows[] = {
        { DEVICE_IP, "10.77.3.4" }, { SERIAL, "AB12345678" }, { DEVICE_NAME, "SVA" }, { HTTP_PORT, 8080 },
        { PLUGIN_INIT, true },      { SERVER, true },         { PLUGIN_COUNT, 3 },
    };
    // A property added to the mirror without a row here fails this assertion, so every mirrored
    // property gets checked below.
    ASSERT_EQ (std::size (rows), static_cast<size_t> (StateTreeAccess::numberOfMirroredProperties));

    for (const auto& row : rows)
    {
        state.setProperty (row.property, row.value, nullptr);
        EXPECT_EQ (mirror->read (row.property), row.value) << row.property.toString();
    }
    EXPECT_TRUE (mirror->pluginInit());
    EXPECT_EQ (mirror->httpPort(), 8080);

    // A device-list entry carries DEVICE_IP too; the root's value stays the one mirrored.
    juce::ValueTree entry (DEVICE_IP);
    state.appendChild (entry, nullptr);
    entry.setProperty (DEVICE_IP, "10.77.9.9", nullptr);
    EXPECT_EQ (mirror->read (DEVICE_IP).toString(), "10.77.3.4");

    juce::String seenIp;
    int seenPort = 0;
    mirror->withDeviceAddress ([&] (const juce::String& ip, int port) { seenIp = ip; seenPort = port; });
    EXPECT_EQ (seenIp, "10.77.3.4");
    EXPECT_EQ (seenPort, 8080);

    // A preset load replaces the tree as a whole: what the new tree lacks is gone from the mirror too.
    juce::ValueTree loaded ("SVA");
    loaded.setProperty (DEVICE_IP, "10.77.5.6", nullptr);
    state = loaded;
    EXPECT_EQ (mirror->handle(), loaded);
    EXPECT_EQ (mirror->read (DEVICE_IP).toString(), "10.77.5.6");
    EXPECT_TRUE (mirror->read (SERIAL).isVoid());
    EXPECT_FALSE (mirror->pluginInit());
    EXPECT_EQ (mirror->httpPort(), 80);
}

TEST (StateTreeAccess, WorkersReadWhileTheMessageThreadWrites)
{
    juce::ValueTree state ("SVA");
    const auto mirror = StateTreeAccess::of (state);
    // Index i writes the prefix, then i / 250, then i % 250; the last index, 1999, gives 7 and
    // 249, the final parts of the value expected at the end.
    constexpr int writes = 2000;

    std::atomic<bool> done { false };
    std::atomic<int> foreign { 0 }, reads { 0 };
    std::thread reader ([&]
    {
        do
        {
            const auto ip = mirror->read (DEVICE_IP).toString();
            bool addressSeenWhole = true;
            // A value that is neither empty nor starts with the shared prefix would be a partly
            // written string, and is counted as foreign.
            mirror->withDeviceAddress ([&] (const juce::String& text, int) { addressSeenWhole = text.isEmpty() || text.startsWith ("10.77."); });
            if (! (ip.isEmpty() || ip.startsWith ("10.77.")) || ! addressSeenWhole)
                ++foreign;
            ++reads;
        } while (! done.load());
    });

    for (int i = 0; i < writes; ++i)
        state.setProperty (DEVICE_IP, "10.77." + juce::String (i / 250) + "." + juce::String (i % 250), nullptr);

    done = true;
    reader.join();
    EXPECT_EQ (foreign.load(), 0);
    // At least one read must have run, or a foreign count of zero would prove nothing.
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (mirror->read (DEVICE_IP).toString(), "10.77.7.249");
}
