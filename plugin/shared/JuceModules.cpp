// JUCE's module sources reach sva_juce through its link interface; this file gives the library a
// source of its own.
#include <juce_core/juce_core.h>
