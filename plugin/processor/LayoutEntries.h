#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Where the editor places one rotary knob, and which parameter it controls. */
struct KnobLayoutEntry
{
    juce::ParameterID parameterId;
    juce::String name;
    float minValue = 0.0f;
    float maxValue = 255.0f;
    float defaultValue = 0.0f;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/** Where the editor places one switch button, and which parameter it controls. */
struct ButtonLayoutEntry
{
    juce::ParameterID parameterId;
    juce::String name;
    bool defaultState = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
