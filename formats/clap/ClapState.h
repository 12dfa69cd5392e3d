#pragma once

#include "formats/clap/ClapAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace sva::clap
{

/** Our saved state is a few kilobytes; anything far larger is not ours and is refused unread. */
inline constexpr std::uint64_t maxStateBytes = 64u * 1024u * 1024u;

/** Writes all of data to the host's stream, however few bytes each write call takes. False on an error
    (-1), on a write that takes nothing, or on a write that claims more than it was given. */
bool writeWholeStream (const clap_ostream_t& stream, const void* data, std::size_t size);

/** Reads the host's stream to its end, however few bytes each read call gives. False on a read error, on a
    read that claims more than it was asked for, or past maxStateBytes. */
bool readWholeStream (const clap_istream_t& stream, juce::MemoryBlock& destination);

/** The processor's state through the host's streams. */
bool saveProcessorState (juce::AudioProcessor& processor, const clap_ostream_t& stream);
bool loadProcessorState (juce::AudioProcessor& processor, const clap_istream_t& stream);

} // namespace sva::clap
