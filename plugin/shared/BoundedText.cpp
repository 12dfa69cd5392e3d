/*
 * Screens text from outside in single passes before it reaches juce::JSON or a string.
 * isReasonableNumberAt scans one number, counting all digits and significant ones. isBoundedReport
 * walks a report, tracking strings and bracket depth, and runs each number through that check;
 * parseReport parses only text that passes. fromNetworkBytes turns raw bytes into text, and
 * isPrintable and printableExcerpt share one character test.
 */
#include "plugin/shared/BoundedText.h"
#include "platform/TextEncoding.h"

#include <cstring>

namespace MVW::BoundedText
{

namespace
{
    bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    bool isPrintableCharacter (juce::juce_wchar c)
    {
        // Tab, CR and LF are below 0x20, so they are refused too.
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return false;

        // Surrogates never make a character of their own; U+FFFE and U+FFFF are no characters.
        return ! (c >= 0xd800 && c <= 0xdfff) && c != 0xfffe && c != 0xffff && c <= 0x10ffff;
    }

    /** Counts the digits that follow, advancing past them. Stops counting early (the number is refused anyway)
        but still moves over every digit. */
    int skipDigits (juce::String::CharPointerType& p, int& significant)
    {
        int count = 0;
        significant = 0;
        while (isDigit (*p))
        {
            // Leading zeros are not significant: "00120" gives a count of 5 and 3 significant
            // digits.
            if (significant > 0 || *p != '0')
                ++significant;
            ++count;
            ++p;
        }
        return count;
    }
} // namespace

//==============================================================================
bool isReasonableNumberAt (juce::String::CharPointerType begin, juce::String::CharPointerType& end, bool fitAFloat)
{
    auto p = begin;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    if (*p == '-' || *p == '+')
        ++p;

    // ".5" starts a number; "." alone, "-x" or "e5" do not, and they pass with end set after the
    // blanks and the sign.
    const bool startsNumber = isDigit (*p) || (*p == '.' && isDigit (p[1]));
    if (! startsNumber)
    {
        end = p;
        return true;
    }

    int significantInteger = 0, significantFraction = 0, significantExponent = 0;
    const int integerDigits = skipDigits (p, significantInteger);
    int fractionDigits = 0;

    if (*p == '.')
    {
        ++p;
        fractionDigits = skipDigits (p, significantFraction);
    }

    int exponentDigits = 0;
    int exponent = 0;
    bool negativeExponent = false;

    // The exponent is taken only with a digit after it, alone or after a sign. In "1e" or "1e+"
    // the 'e' is left at end.
    if ((*p == 'e' || *p == 'E') && (isDigit (p[1]) || ((p[1] == '-' || p[1] == '+') && isDigit (p[2]))))
    {
        ++p;
        negativeExponent = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;

        const auto exponentStart = p;
        exponentDigits = skipDigits (p, significantExponent);

        // At most three digits are summed, so exponent stays below 1000 and cannot overflow.
        if (exponentDigits <= maximumExponentDigits)
            for (auto q = exponentStart; q != p; ++q)
                exponent = exponent * 10 + static_cast<int> (*q - '0');
    }

    end = p;

    // The limits count every digit, leading zeros too, so nineteen integer zeros are refused.
    if (integerDigits > maximumIntegerDigits || fractionDigits > maximumFractionDigits
        || exponentDigits > maximumExponentDigits)
        return false;

    // Only significant integer digits count toward magnitude. "1e29" gives 1+29 = 30 and passes,
    // and "1e30" gives 31 and fails. "0.5e30" gives 0+30 and passes. A negative exponent always
    // passes.
    return ! fitAFloat || negativeExponent || significantInteger + exponent <= maximumMagnitude;
}

bool startsWithReasonableNumber (const juce::String& text, bool fitAFloat)
{
    auto end = text.getCharPointer();
    return isReasonableNumberAt (text.getCharPointer(), end, fitAFloat);
}

//==============================================================================
bool isBoundedReport (const juce::String& text)
{
    int depth = 0;
    bool inString = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = *p;

        if (inString)
        {
            // A backslash skips the next character, so an escaped quote does not end the string.
            if (c == '\\')
            {
                ++p;
                if (p.isEmpty())
                    return true; // unterminated: the JSON reader refuses it without recursing
            }
            else if (c == '"')
            {
                inString = false;
            }
            ++p;
            continue;
        }

        if (c == '"')
        {
            inString = true;
            ++p;
        }
        else if (c == '[' || c == '{')
        {
            // Brackets are counted outside strings only: nine openings in a row, none closed,
            // refuse the text.
            if (++depth > maximumReportDepth)
                return false;
            ++p;
        }
        else if (c == ']' || c == '}')
        {
            // A closing bracket too many ends what the reader takes; counting on from zero stays strict.
            depth = juce::jmax (0, depth - 1);
            ++p;
        }
        else if (c == '-' && ! isDigit (p[1]))
        {
            // Not JSON, and the reader would take whatever follows the sign as the start of a number.
            return false;
        }
        else if (isDigit (c) || c == '-' || c == '.')
        {
            auto end = p;
            // Knob values are converted to float as they come.
            if (! isReasonableNumberAt (p, end, true))
                return false;
            // end equals p only for a lone point with no digit after it; stepping one character
            // keeps the loop moving.
            p = (end == p) ? p + 1 : end;
        }
        else
        {
            ++p;
        }
    }

    return true;
}

bool parseReport (const juce::String& text, juce::var& result)
{
    // The result is cleared first, so any refused text leaves it void.
    result = juce::var();
    if (! isBoundedReport (text))
        return false;

    return juce::JSON::parse (text, result).wasOk();
}

//==============================================================================
juce::String fromNetworkBytes (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    // Everything from the first zero byte on is dropped.
    if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, size)))
        size = static_cast<std::size_t> (zero - bytes);

    if (sva::platform::isValidUtf8 (bytes, size))
        return juce::String::fromUTF8 (bytes, static_cast<int> (size));

    // Each byte becomes the character with the same number, 0 to 255. The unsigned char cast keeps
    // bytes from 0x80 up from turning negative.
    juce::String text;
    text.preallocateBytes (size * 2 + 1);
    for (std::size_t i = 0; i < size; ++i)
        text += juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<unsigned char> (bytes[i])));
    return text;
}

bool isPrintable (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isPrintableCharacter (*p))
            return false;
    return true;
}

// The check comes before each character, so "..." is added only when at least one more remains.
// With maximumLength 3, "abcd" gives "abc..." and "abc" gives "abc". Characters are counted as
// code points.
juce::String printableExcerpt (const juce::String& text, int maximumLength)
{
    juce::String excerpt;
    int taken = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (taken == maximumLength)
            return excerpt + "...";

        excerpt += isPrintableCharacter (*p) ? juce::String::charToString (*p) : juce::String ("?");
        ++taken;
    }

    return excerpt;
}

} // namespace MVW::BoundedText
