#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/** Checks for text that comes from outside (the unit, files, the host) before any recursive or trusting
    reader of the framework sees it. Every check runs in one pass over the text, without recursion. */
namespace MVW::BoundedText
{
    //==============================================================================
    // Numbers

    /** A number read from text as the framework reads it (String::getDoubleValue: blanks, a sign, digits, a
        fraction, an exponent; 0 when the text does not start like a number), except that an exponent of more
        than four digits counts as 9999 (or -9999): the framework's reader would overflow on it. */
    double readNumber (const juce::String& text);

    /** readNumber within [lowest, highest]: a number beyond either end, however far, gives that end, and text
        that reads as no number at all (NaN) gives lowest. */
    double readNumberWithin (const juce::String& text, double lowest, double highest);

    /** A property of the state tree as a number: text through readNumber, numbers and truth values as they
        are, anything else 0. The framework's own conversion of text would read it unbounded. */
    double numberOf (const juce::var& value);

    /** A value from a report that a number is read from: JSON numbers and truth values, as a double within
        plus or minus 1e30 (so it fits a float); nothing for text, arrays, objects and NaN. */
    std::optional<double> usableNumber (const juce::var& value);

    //==============================================================================
    // Reports

    /** The unit's reports nest three levels deep (object, knob list, knob entry); anything up to this depth
        is read, as the JSON reader recurses once per level. */
    constexpr int maximumReportDepth = 64;

    /** The report text as it may go to the JSON reader, or nothing when it cannot be read within the bounds
        (nested deeper than maximumReportDepth, or a minus sign before something else than a digit, which the
        reader would take as the start of a number). Numbers the reader would overflow on (more than 18
        integer digits, more than four exponent digits) are written anew with the same sign and about the
        same magnitude, so a value nobody reads never costs the rest of the report. */
    std::optional<juce::String> boundedReport (const juce::String& text);

    /** Parses a report through boundedReport; false (and a void result) when that or the JSON reader refuses. */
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
