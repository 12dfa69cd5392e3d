#include "formats/clap/ClapState.h"
#include "formats/clap/ClapParams.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sva::clap
{

bool writeWholeStream (const clap_ostream_t& stream, const void* data, std::size_t size)
{
    if (stream.write == nullptr)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    std::size_t written = 0;

    while (written < size)
    {
        const auto result = stream.write (&stream, bytes + written, (std::uint64_t) (size - written));

        // A write that takes nothing is not defined; treating it as failure keeps us from spinning.
        if (result <= 0 || (std::uint64_t) result > (std::uint64_t) (size - written))
            return false;

        written += (std::size_t) result;
    }

    return true;
}

bool readWholeStream (const clap_istream_t& stream, juce::MemoryBlock& destination)
{
    if (stream.read == nullptr)
        return false;

    destination.reset();
    std::size_t used = 0;
    char chunk[16384];

    for (;;)
    {
        const auto result = stream.read (&stream, chunk, sizeof (chunk));

        if (result == 0)
        {
            destination.setSize (used);
            return true;
        }

        if (result < 0 || (std::uint64_t) result > sizeof (chunk) || used + (std::uint64_t) result > maxStateBytes)
            return false;

        // Grow geometrically: a host may hand the state over in many small pieces.
        if (used + (std::size_t) result > destination.getSize())
            destination.ensureSize (std::max<std::size_t> (used + (std::size_t) result, destination.getSize() * 2));

        std::memcpy (static_cast<char*> (destination.getData()) + used, chunk, (std::size_t) result);
        used += (std::size_t) result;
    }
}

bool saveProcessorState (juce::AudioProcessor& processor, const clap_ostream_t& stream)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return writeWholeStream (stream, state.getData(), state.getSize());
}

bool loadProcessorState (juce::AudioProcessor& processor, const clap_istream_t& stream)
{
    juce::MemoryBlock state;
    if (! readWholeStream (stream, state) || state.isEmpty())
        return false;

    static_assert (maxStateBytes <= (std::uint64_t) std::numeric_limits<int>::max());

    // Restored values are the host's own: they are not reported back to it as changes.
    const ParameterBridge::ScopedHostChange hostChange;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    return true;
}

} // namespace sva::clap
