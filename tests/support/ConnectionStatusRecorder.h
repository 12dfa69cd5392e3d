#pragma once

#include "modules/vocabulary/Identifiers.h"

#include <juce_data_structures/juce_data_structures.h>

namespace sva::test
{

/** Records every change of UDP_CONNECTED with the reason current at that moment, e.g. "false:Heartbeat timeout". */
struct ConnectionStatusRecorder : juce::ValueTree::Listener
{
    explicit ConnectionStatusRecorder (juce::ValueTree& t) : tree (t) { tree.addListener (this); }
    ~ConnectionStatusRecorder() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
    {
        if (property == UDP_CONNECTED)
            changes.add ((static_cast<bool> (changed.getProperty (UDP_CONNECTED)) ? "true:" : "false:")
                         + changed.getProperty (UDP_CONNECTION_REASON).toString());
    }

    juce::ValueTree& tree;
    juce::StringArray changes;
};

} // namespace sva::test
