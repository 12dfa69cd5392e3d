/*
 * Helpers shared by the fuzz entries: a message manager on first use, one scratch folder per
 * process, and setting or removing environment variables on both platforms. The folder name joins
 * the time with a random number, so parallel fuzz processes get separate folders.
 */
#include "tests/fuzz/FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace sva::fuzz
{

void prepareJuce()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        juce::MessageManager::getInstance();
}

juce::File scratchFolder()
{
    // The static lambda runs once, so every later call returns the same folder.
    static const juce::File folder = []
    {
        auto made = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("sva-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                       + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        made.createDirectory();
        return made;
    }();
    return folder;
}

} // namespace sva::fuzz

namespace sva::fuzz
{

void setEnvironment (const char* name, const char* value)
{
   #if defined (_WIN32)
    // Windows has no unsetenv; an empty value given to _putenv_s removes the variable.
    _putenv_s (name, value != nullptr ? value : "");
   #else
    if (value != nullptr)
        ::setenv (name, value, 1);
    else
        ::unsetenv (name);
   #endif
}

} // namespace sva::fuzz
