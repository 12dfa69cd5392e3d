#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Checks for text that comes from outside (the unit, files, the host) before any recursive or trusting
    reader of the framework sees it. Every check runs in one pass over the text, without recursion. */
namespace MVW::BoundedText
{
    //==============================================================================
    // Numbers

    constexpr int maximumIntegerDigits = 18;  // an int64 holds every 18-digit number
    constexpr int maximumFractionDigits = 32; // a double written in full has 17 significant digits
    constexpr int maximumExponentDigits = 3;  // a double's exponent never needs more
    constexpr int maximumMagnitude = 30;      // decimal digits left of the point, well inside a float's range

    /** Whether the number that starts at begin (after optional blanks and a sign: digits, a fraction, an
        exponent) stays within the digit limits above and, when fitAFloat is set, within maximumMagnitude
        (for numbers that are converted to float as they are). Text that does not start like a number passes:
        it is no number. end is set to the first character after the number. */
    bool isReasonableNumberAt (juce::String::CharPointerType begin, juce::String::CharPointerType& end, bool fitAFloat);

    /** The same for a whole text that may start with a number (attribute values, settings values). */
    bool startsWithReasonableNumber (const juce::String& text, bool fitAFloat);

    //==============================================================================
    // Reports

    /** The unit's reports nest three levels deep (object, knob list, knob entry); a few more are allowed. */
    constexpr int maximumReportDepth = 8;

    /** Whether a report text may go to the JSON reader: nesting outside strings within maximumReportDepth,
        every number within the limits above, and a digit right after every minus sign. */
    bool isBoundedReport (const juce::String& text);

    /** Parses a report that isBoundedReport accepts; false (and a void result) for any other text. */
    bool parseReport (const juce::String& text, juce::var& result);

    //==============================================================================
    // Text from the unit

    /** Bytes from the network as text, up to the first zero byte: UTF-8 when they are valid UTF-8, else one
        character per byte, so that a malformed sequence can never reach a string. */
    juce::String fromNetworkBytes (const void* data, std::size_t size);

    /** No control characters (C0, DEL, C1) and no non-characters: text that may be stored and shown. */
    bool isPrintable (const juce::String& text);

    /** At most maximumLength characters of the text with every character that is not printable replaced by
        '?', and "..." appended when the text was longer. For log lines that quote what a unit sent. */
    juce::String printableExcerpt (const juce::String& text, int maximumLength);
} // namespace MVW::BoundedText
