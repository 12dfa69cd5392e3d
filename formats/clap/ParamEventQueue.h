#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace sva::clap
{

/** Parameter changes made inside the plug-in (editor, unit reports, presets), waiting to reach the host as
    events in the next process or flush call.

    Producers are any threads but the audio thread; the one consumer is whoever runs process/flush, which
    the host never runs concurrently. The consumer only try-locks, so the audio thread never waits. When the
    queue is full a value change is not lost: its parameter is marked and its current value is sent at the
    end of the next drain. Gestures reach the host balanced: an end without a begin is dropped. */
class ParamEventQueue
{
public:
    enum class Kind : std::uint8_t { value, gestureBegin, gestureEnd };

    struct Item
    {
        Kind kind = Kind::value;
        std::uint32_t paramIndex = 0;
        double value = 0.0; // plain value, for Kind::value
    };

    ParamEventQueue (std::size_t numParams, std::size_t capacity = 1024);

    /** Queues an item. With mayBlock false the lock is only tried; a value that cannot be queued marks its
        parameter for a resend instead. */
    void push (const Item& item, bool mayBlock = true);

    /** Hands every queued item to emit, in order, then the current value of every parameter marked for a
        resend. Stops at the first item that emit refuses (the host's list is full); the rest stays queued.
        currentValue gives a parameter's plain value. */
    template <typename Emit, typename CurrentValue>
    void drain (Emit&& emit, CurrentValue&& currentValue)
    {
        std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
        if (! guard.owns_lock())
            return; // a producer is busy: the items go out with the next call

        while (count > 0)
        {
            const auto& item = ring[head];
            if (! isBalanced (item))
            {
                dropHead();
                continue;
            }

            if (! emit (item))
                return;

            noteEmitted (item);
            dropHead();
        }

        for (std::uint32_t index = 0; index < numParams; ++index)
        {
            if (! resend[index].exchange (false))
                continue;

            if (! emit (Item { Kind::value, index, currentValue (index) }))
            {
                resend[index].store (true);
                return;
            }
        }
    }

    /** True when nothing is queued or marked (for tests and for deciding whether to ask the host for a flush). */
    bool isEmpty();

private:
    bool isBalanced (const Item& item) const;
    void noteEmitted (const Item& item);
    void dropHead();

    std::mutex lock;
    std::vector<Item> ring;
    std::size_t head = 0, count = 0;
    std::unique_ptr<std::atomic<bool>[]> resend;
    std::size_t numParams;
    std::vector<std::uint8_t> gestureOpen; // consumer side only
};

} // namespace sva::clap
