#pragma once

#include <juce_graphics/juce_graphics.h>

namespace sva::snapshots
{

/** Writes the image as a PNG file, replacing any file there, and says so on stdout. */
bool writePng (const juce::Image& image, const juce::File& file);

/** Renders the whole editor window at scale 1.0, green and blue, while searching and with a unit bound,
    into the folder (editor_<style>_<searching|bound>.png), and the bound green one at scale 2.0. Builds a
    real processor: call only inside a private network namespace, on the message thread. */
bool renderEditors (const juce::File& folder);

/** Renders the bound green editor in each state of the link (live, waiting for the first report, silent,
    report port busy, searching, no unit) into editor_link_<state>.png. The same conditions as renderEditors. */
bool renderLinkStates (const juce::File& folder);

} // namespace sva::snapshots
