#pragma once

#include <juce_core/juce_core.h>

#include <random>
#include <string>
#include <vector>

namespace sva::test
{

/** Texts a state tree may hold, made from a fixed seed so that a failure repeats: every kind of Unicode
    scalar value (control characters, markup characters, surrogate-pair range, the highest plane), number
    shapes that readers trip over, and long values. */
class StateTextGenerator
{
public:
    explicit StateTextGenerator (unsigned seed) : random (seed) {}

    /** A text of up to maximumLength characters, of one of the kinds above chosen at random. */
    juce::String next (int maximumLength = 64)
    {
        static const char* const numberShapes[] = {
            "1e31 Hall", "12345678901234567890 take", "12E4567890", "3E40ABCDEF", "1e9999999999", "-0", "NaN",
            "inf", "0x1F", "1.", ".5", "1e-400", "00000000000000000000001", "127.5", " 42 ", "4,2", "+7"
        };

        switch (pick (0, 5))
        {
            case 0: return numberShapes[pick (0, (int) (sizeof (numberShapes) / sizeof (numberShapes[0])) - 1)];
            case 1: return juce::String (std::string ((size_t) pick (1, 4096), static_cast<char> ('0' + pick (0, 9))));
            case 2: return characters (maximumLength, 1, 0x1f);      // control characters only
            case 3: return characters (maximumLength, 0x20, 0x7f);   // ASCII with markup characters and DEL
            case 4: return characters (maximumLength, 0x80, 0xffff); // C1 controls, the BMP, U+FFFE/U+FFFF
            default: return characters (maximumLength, 1, 0x10ffff); // anything
        }
    }

    /** Characters drawn from [lowest, highest], surrogates left out (no string can hold them alone). */
    juce::String characters (int maximumLength, juce::juce_wchar lowest, juce::juce_wchar highest)
    {
        // Collected first: a String grown one character at a time is copied whole for each one.
        std::vector<juce::juce_wchar> text;
        const int length = pick (0, maximumLength);
        for (int i = 0; i < length; ++i)
        {
            auto c = static_cast<juce::juce_wchar> (pick ((int) lowest, (int) highest));
            if (c >= 0xd800 && c <= 0xdfff)
                c = 0xfffd;
            text.push_back (c);
        }
        text.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (text.data()));
    }

    int pick (int lowest, int highest) { return std::uniform_int_distribution<int> (lowest, highest) (random); }

private:
    std::mt19937 random;
};

} // namespace sva::test
