/*
 * Holds queued items in a fixed ring with per-parameter resend flags. push writes at (head +
 * count) modulo the ring size under the mutex, or flags the parameter when it gets no lock or no
 * free slot. The header's drain reads from head and uses isBalanced, noteEmitted and dropHead,
 * which run with the lock already held.
 */
#include "formats/clap/ParamEventQueue.h"

namespace sva::clap
{

// A capacity or parameter count of zero still allocates one slot, so the modulo in push and the
// resend array are never empty.
ParamEventQueue::ParamEventQueue (std::size_t numParamsIn, std::size_t capacity)
    : ring (capacity > 0 ? capacity : 1),
      resend (new std::atomic<bool>[numParamsIn > 0 ? numParamsIn : 1]),
      numParams (numParamsIn),
      gestureOpen (numParamsIn, 0)
{
    for (std::size_t i = 0; i < (numParams > 0 ? numParams : 1); ++i)
        resend[i].store (false);
}

void ParamEventQueue::push (const Item& item, bool mayBlock)
{
    // Items for a parameter outside the range are dropped without setting any resend flag.
    if (item.paramIndex >= numParams)
        return;

    std::unique_lock<std::mutex> guard (lock, std::defer_lock);
    if (mayBlock)
        guard.lock();
    else
        guard.try_lock();

    if (guard.owns_lock() && count < ring.size())
    {
        // Writes after the last queued item and wraps: with 4 slots, head 3 and count 2, the item
        // lands in slot 1.
        ring[(head + count) % ring.size()] = item;
        ++count;
        return;
    }

    // Dropped: the host still learns the parameter's latest value at the next drain.
    resend[item.paramIndex].store (true);
}

bool ParamEventQueue::isBalanced (const Item& item) const
{
    const bool open = gestureOpen[item.paramIndex] != 0;
    // Refuses a begin while a gesture is open and an end while none is.
    return ! ((item.kind == Kind::gestureBegin && open) || (item.kind == Kind::gestureEnd && ! open));
}

void ParamEventQueue::noteEmitted (const Item& item)
{
    if (item.kind == Kind::gestureBegin)
        gestureOpen[item.paramIndex] = 1;
    else if (item.kind == Kind::gestureEnd)
        gestureOpen[item.paramIndex] = 0;
}

void ParamEventQueue::dropHead()
{
    head = (head + 1) % ring.size();
    --count;
}

bool ParamEventQueue::isEmpty()
{
    const std::lock_guard<std::mutex> guard (lock);

    if (count > 0)
        return false;

    for (std::size_t index = 0; index < numParams; ++index)
        if (resend[index].load())
            return false;

    return true;
}

} // namespace sva::clap
