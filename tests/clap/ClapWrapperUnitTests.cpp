// Pieces of the wrapper on their own: the outgoing event queue, the stream loops and the size fitting.
#include "formats/clap/ClapGui.h"
#include "formats/clap/ClapState.h"
#include "formats/clap/ParamEventQueue.h"
#include "tests/clap/HostEventLists.h"

#include <gtest/gtest.h>

#include <vector>

namespace sva::test::clap
{
namespace
{

using Queue = sva::clap::ParamEventQueue;
using Kind = Queue::Kind;

// Collects what one drain hands over: the first callback takes items until accept of them are held
// and refuses the rest, and the second answers 1000 plus the parameter index, so a value from it
// is told apart from a pushed one (1001 for parameter 1).
std::vector<Queue::Item> drainAll (Queue& queue, std::size_t accept = SIZE_MAX)
{
    std::vector<Queue::Item> out;
    queue.drain ([&] (const Queue::Item& item)
                 {
                     // Returning false refuses the item; the third test relies on a refused item
                     // staying queued for the next drain.
                     if (out.size() >= accept)
                         return false;
                     out.push_back (item);
                     return true;
                 },
                 [] (std::uint32_t index) { return 1000.0 + index; });
    return out;
}

TEST (ParamEventQueue, KeepsOrderAndBalancesGestures)
{
    Queue queue (3);
    queue.push ({ Kind::gestureEnd, 0, 0 });   // an end without a begin: dropped
    queue.push ({ Kind::gestureBegin, 1, 0 });
    queue.push ({ Kind::value, 1, 5.0 });
    queue.push ({ Kind::gestureBegin, 1, 0 }); // a second begin while open: dropped
    queue.push ({ Kind::value, 1, 6.0 });
    queue.push ({ Kind::gestureEnd, 1, 0 });
    queue.push ({ Kind::value, 7, 1.0 });      // no such parameter: ignored

    // Expected four items (begin, 5, 6, end); the stray end, the second begin and the push for
    // parameter 7 add nothing.
    const auto items = drainAll (queue);
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[0].kind, Kind::gestureBegin);
    EXPECT_EQ (items[1].value, 5.0);
    EXPECT_EQ (items[2].value, 6.0);
    EXPECT_EQ (items[3].kind, Kind::gestureEnd);
    EXPECT_TRUE (queue.isEmpty());
    // A second drain finds nothing, so each item is handed over once.
    EXPECT_TRUE (drainAll (queue).empty());
}

TEST (ParamEventQueue, AFullQueueStillDeliversTheLatestValue)
{
    // With ten values pushed for parameter 1 the test expects the first four (0 to 3) and then one
    // more item, 1001, taken from drainAll's current-value callback (1000 + 1), not the last
    // pushed 9.
    Queue queue (2, 4);
    for (int i = 0; i < 10; ++i)
        queue.push ({ Kind::value, 1, (double) i });

    const auto items = drainAll (queue);
    ASSERT_EQ (items.size(), 5u);
    EXPECT_EQ (items[3].value, 3.0);
    EXPECT_EQ (items[4].value, 1001.0) << "the parameter's current value closes the gap";
}

TEST (ParamEventQueue, ARefusedItemWaitsForTheNextDrain)
{
    Queue queue (2);
    queue.push ({ Kind::value, 0, 1.0 });
    queue.push ({ Kind::value, 1, 2.0 });

    // Accepting one takes the value 1.0 and refuses 2.0, which must still be there afterwards.
    EXPECT_EQ (drainAll (queue, 1).size(), 1u);
    EXPECT_FALSE (queue.isEmpty());
    const auto rest = drainAll (queue);
    ASSERT_EQ (rest.size(), 1u);
    EXPECT_EQ (rest[0].value, 2.0);
}

TEST (ClapStreams, WritesEverythingHoweverLittleEachCallTakes)
{
    const std::string data (10000, 'x');
    // Per-call limits of 1, 3 (3333 full calls and a last one of a single byte), 4096 and
    // unbounded all must end with the 10000 bytes complete and in order.
    for (std::size_t perCall : { (std::size_t) 1, (std::size_t) 3, (std::size_t) 4096, SIZE_MAX })
    {
        MemoryOutputStream out (perCall);
        EXPECT_TRUE (sva::clap::writeWholeStream (*out.stream(), data.data(), data.size()));
        EXPECT_EQ (out.data, data);
    }

    MemoryOutputStream failing (100);
    // The fourth call (0-based 3) returns -1 after 300 bytes went through, and the whole write
    // must report failure.
    failing.failOnCall = 3;
    EXPECT_FALSE (sva::clap::writeWholeStream (*failing.stream(), data.data(), data.size()));

    MemoryOutputStream stalled (100);
    // The first call returns 0; the test expects failure after exactly one call rather than
    // retrying a stream that makes no progress.
    stalled.zeroOnCall = 0;
    EXPECT_FALSE (sva::clap::writeWholeStream (*stalled.stream(), data.data(), data.size()));
    EXPECT_EQ (stalled.calls, 1);

    // A zeroed stream has no write function at all, and writeWholeStream must still answer false.
    clap_ostream_t broken {};
    EXPECT_FALSE (sva::clap::writeWholeStream (broken, data.data(), data.size()));
}

TEST (ClapStreams, ReadsToTheEndAndRefusesErrorsLiesAndFloods)
{
    std::string data;
    // Bytes of i * 31, wrapped into a char, so a chunk read out of order or twice shows up in the
    // comparison.
    for (int i = 0; i < 50000; ++i)
        data.push_back ((char) (i * 31));

    for (std::size_t perCall : { (std::size_t) 1, (std::size_t) 7, SIZE_MAX })
    {
        MemoryInputStream in (data, perCall);
        juce::MemoryBlock block;
        ASSERT_TRUE (sva::clap::readWholeStream (*in.stream(), block));
        EXPECT_EQ (std::string (static_cast<const char*> (block.getData()), block.getSize()), data);
    }

    MemoryInputStream failing (data, 100);
    failing.failOnCall = 5;
    juce::MemoryBlock block;
    EXPECT_FALSE (sva::clap::readWholeStream (*failing.stream(), block));

    MemoryInputStream lying (data, 100);
    // Once it has copied anything, the stream claims size + 1 bytes, more than was asked for, and
    // the read must refuse it.
    lying.overReport = true;
    EXPECT_FALSE (sva::clap::readWholeStream (*lying.stream(), block));

    // A stream that never ends is cut off at the limit instead of eating all memory.
    clap_istream_t endless {};
    endless.read = [] (const clap_istream_t*, void* buffer, std::uint64_t size) -> std::int64_t
    {
        std::memset (buffer, 'z', (std::size_t) size);
        return (std::int64_t) size;
    };
    // Each call fills the whole request, so only a size limit can end the loop; the block must not
    // grow past maxStateBytes.
    EXPECT_FALSE (sva::clap::readWholeStream (endless, block));
    EXPECT_LE (block.getSize(), sva::clap::maxStateBytes);
}

TEST (ClapEditorSize, ProposalsFitTheDesignProportionsWithinTheScaleBounds)
{
    // The rows encode a design of 1140 by 246, bounded from a quarter (285 wide) to eight times
    // (9120 wide) that size, times units.
    struct Row { std::uint32_t w, h; double units; std::uint32_t fittedW, fittedH; };
    const Row rows[] = {
        { 1140, 246, 1.0, 1140, 246 },
        { 855, 999, 1.0, 855, 184 },     // the height follows the width, truncated
        { 1000, 100, 1.0, 463, 99 },     // the height decides
        { 10, 10, 1.0, 285, 61 },
        { 10, 10, 2.0, 570, 123 },       // bounds scale with the host's scale
        { 99999, 99999, 1.0, 9120, 1968 },
        { 1140, 246, 0.0, 1140, 246 },   // a nonsense unit falls back to one
    };

    for (const auto& row : rows)
    {
        auto w = row.w, h = row.h;
        sva::clap::GuiBridge::fitToAspect (w, h, row.units);
        EXPECT_EQ (w, row.fittedW) << row.w << "x" << row.h << " @" << row.units;
        EXPECT_EQ (h, row.fittedH) << row.w << "x" << row.h << " @" << row.units;
        // Truncating the height only lowers it, so no fitted size is ever taller than the design
        // proportion.
        EXPECT_LE ((double) h / w, 246.0 / 1140.0 + 1e-9);
    }
}

} // namespace
} // namespace sva::test::clap
