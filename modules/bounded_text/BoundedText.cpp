/*
 * Bounds text from outside before the framework's readers see it. readToken scans one number's
 * integer, fraction and exponent digits and counts the significant ones. readNumber caps an
 * over-long exponent before getDoubleValue reads it. boundedReport walks a report once, tracking
 * string state and bracket depth. It swaps tokens that overflowsReader flags for their rewritten
 * form, and refuses deep nesting or a stray minus. parseReport passes that result to JSON::parse.
 * The remaining helpers turn network bytes into text and screen out characters that are not
 * printable.
 */
#include "modules/bounded_text/BoundedText.h"
#include "platform/TextEncoding.h"

#include <cmath>
#include <cstring>

namespace MVW::BoundedText
{

namespace
{
    bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    bool isPrintableCharacter (juce::juce_wchar c)
    {
        // Refuses C0 controls below 0x20, DEL, and the C1 range 0x80 to 0x9f.
        if (c < 0x20 || (c >= 0x7f && c < 0xa0))
            return false;

        // Surrogates never make a character of their own; U+FFFE and U+FFFF are no characters.
        return ! (c >= 0xd800 && c <= 0xdfff) && c != 0xfffe && c != 0xffff && c <= 0x10ffff;
    }

    /** One number token as the JSON reader would take it: its digit runs, and where it ends. */
    struct NumberToken
    {
        explicit NumberToken (juce::String::CharPointerType start) : integerStart (start), exponentDigitsStart (start), end (start) {}

        juce::String::CharPointerType integerStart, exponentDigitsStart, end;
        // integerDigits counts every integer digit; significantInteger counts only those from the
        // first non-zero one: for 00120 they are 5 and 3.
        int integerDigits = 0, significantInteger = 0;
        juce::String fractionDigits;
        bool negativeExponent = false;
        int significantExponent = 0;
        long long exponent = 0; // saturates far beyond any double's range
    };

    // Moves p past a digit run and returns its length. value stops growing once it reaches 10^12,
    // so it cannot overflow and still stays far above 9999.
    int skipDigits (juce::String::CharPointerType& p, int* significant, long long* value = nullptr)
    {
        int count = 0;
        while (isDigit (*p))
        {
            const auto digit = static_cast<int> (*p - '0');
            if (significant != nullptr && (*significant > 0 || digit != 0))
                ++*significant;
            if (value != nullptr && *value < 1000000000000LL)
                *value = *value * 10 + digit;
            ++count;
            ++p;
        }
        return count;
    }

    NumberToken readToken (juce::String::CharPointerType p)
    {
        NumberToken token (p);
        token.integerDigits = skipDigits (p, &token.significantInteger);

        // A point is taken even with no digits after it, as in 5., which leaves fractionDigits
        // empty.
        if (*p == '.')
        {
            auto q = p + 1;
            const auto fractionStart = q;
            skipDigits (q, nullptr);
            // Up to 17 fraction digits carry all a double can tell; the reader ignores the others anyway.
            token.fractionDigits = juce::String (fractionStart, juce::jmin (fractionStart.lengthUpTo (q), (size_t) 17));
            p = q;
        }

        // The e counts only when a digit follows it, directly or after one sign: in 3e or 3e+x the
        // token ends before the e.
        if ((*p == 'e' || *p == 'E') && (isDigit (p[1]) || ((p[1] == '-' || p[1] == '+') && isDigit (p[2]))))
        {
            ++p;
            token.negativeExponent = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;
            token.exponentDigitsStart = p;
            skipDigits (p, &token.significantExponent, &token.exponent);
        }

        token.end = p;
        return token;
    }

    bool overflowsReader (const NumberToken& token)
    {
        // Leading zeros count for neither limit, so 1e00005 passes with one significant exponent
        // digit.
        return token.significantInteger > 18 || token.significantExponent > 4;
    }

    /** The token as a number the reader takes safely: one integer digit, up to 17 more as fraction, and the
        exponent that keeps its magnitude, at most four digits long. */
    juce::String rewritten (const NumberToken& token)
    {
        // Skips leading zeros so that digits starts at the first significant digit.
        auto digits = token.integerStart;
        while (*digits == '0')
            ++digits;

        juce::String mantissa;
        long long exponent = token.negativeExponent ? -token.exponent : token.exponent;

        // For 12345678901234567890 (20 significant digits) the mantissa is 1.23456789012345678 and
        // the exponent 0 + 19. The fraction is dropped because the integer part already has 18 or
        // more digits.
        if (token.significantInteger > 0)
        {
            mantissa << juce::String::charToString (*digits) << ".";
            for (int i = 1; i < juce::jmin (token.significantInteger, 18); ++i)
                mantissa << juce::String::charToString (digits[i]);
            if (token.significantInteger < 18)
                mantissa << token.fractionDigits;
            exponent += token.significantInteger - 1;
        }
        else if (token.fractionDigits.containsAnyOf ("123456789"))
        {
            // With no significant integer digit the fraction keeps its leading zeros, and the
            // exponent stays as written: 0.000123e99999 becomes 0.000123e9999.
            mantissa << "0." << token.fractionDigits;
        }
        else
        {
            // No non-zero digit anywhere, so the value is zero whatever the exponent.
            return "0";
        }

        return mantissa + "e" + juce::String (juce::jlimit (-9999LL, 9999LL, exponent));
    }
} // namespace

//==============================================================================
double readNumber (const juce::String& text)
{
    // The sign is skipped only to find where the digits start; getDoubleValue still gets the whole
    // text, sign and blanks included.
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;

    const auto token = readToken (p);
    // For 1e-12345 the exponent has five significant digits. bounded keeps everything up to them,
    // 1e-, and the reader gets 1e-9999.
    if (token.significantExponent <= 4)
        return text.getDoubleValue();

    // Everything up to the exponent's digits as written, then the bounded exponent.
    const juce::String bounded (text.getCharPointer(), token.exponentDigitsStart);
    return (bounded + "9999").getDoubleValue();
}

double readNumberWithin (const juce::String& text, double lowest, double highest)
{
    const auto number = readNumber (text);
    // Infinities fall to the nearer end through jlimit; only NaN is sent to lowest.
    return std::isnan (number) ? lowest : juce::jlimit (lowest, highest, number);
}

double numberOf (const juce::var& value)
{
    if (value.isString())
        return readNumber (value.toString());

    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return static_cast<double> (value);

    return 0.0;
}

std::optional<double> usableNumber (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble() || value.isBool()))
        return std::nullopt;

    const auto number = static_cast<double> (value);
    if (std::isnan (number))
        return std::nullopt;

    // Infinities clamp as well, to plus or minus 1e30.
    return juce::jlimit (-1.0e30, 1.0e30, number);
}

//==============================================================================
std::optional<juce::String> boundedReport (const juce::String& text)
{
    // depth counts open brackets outside strings. copiedUpTo marks how much of text is already in
    // result, which is built only after a first rewrite.
    int depth = 0;
    bool inString = false;
    bool changed = false;

    juce::String result;
    auto copiedUpTo = text.getCharPointer();

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = *p;

        if (inString)
        {
            if (c == '\\')
            {
                // A backslash skips the character after it, so an escaped quote does not end the
                // string.
                ++p;
                if (p.isEmpty())
                    break; // unterminated: the JSON reader refuses it without recursing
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
            // The 65th open bracket without a matching close refuses the whole report.
            if (++depth > maximumReportDepth)
                return std::nullopt;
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
            return std::nullopt;
        }
        else if (isDigit (c))
        {
            const auto token = readToken (p);
            if (overflowsReader (token))
            {
                // The reader stops at a second exponent or point and refuses the report; a rewritten token
                // must not join what follows into a new number.
                if (*token.end == 'e' || *token.end == 'E' || *token.end == '.')
                    return std::nullopt;

                // Appends the untouched text since the last rewrite, then the token's new form,
                // which has the same sign and about the same magnitude.
                result += juce::String (copiedUpTo, p) + rewritten (token);
                copiedUpTo = token.end;
                changed = true;
            }
            p = token.end;
        }
        else
        {
            // Everything else is passed over, including a minus before a digit. That digit is
            // scanned as a token next, so the sign stays in front of any rewritten number.
            ++p;
        }
    }

    // Unchanged text comes back as it is; otherwise the tail after the last rewritten token is
    // appended.
    if (! changed)
        return text;

    result += juce::String (copiedUpTo);
    return result;
}

bool parseReport (const juce::String& text, juce::var& result)
{
    // Cleared first so that any refusal leaves a void result.
    result = juce::var();
    const auto bounded = boundedReport (text);
    if (! bounded.has_value())
        return false;

    if (juce::JSON::parse (*bounded, result).wasOk())
        return true;

    result = juce::var();
    return false;
}

//==============================================================================
juce::String fromNetworkBytes (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    // Everything from the first zero byte on is ignored.
    if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, size)))
        size = static_cast<std::size_t> (zero - bytes);

    if (sva::platform::isValidUtf8 (bytes, size))
        return juce::String::fromUTF8 (bytes, static_cast<int> (size));

    juce::String text;
    // Each byte becomes a code point below 256, which needs at most two bytes in UTF-8.
    text.preallocateBytes (size * 2 + 1);
    for (std::size_t i = 0; i < size; ++i)
        text += juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<unsigned char> (bytes[i])));
    return text;
}

bool isPrintable (const juce::String& text)
{
    // Stops at the first character that is not printable; empty text counts as printable.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isPrintableCharacter (*p))
            return false;
    return true;
}

juce::String printableExcerpt (const juce::String& text, int maximumLength)
{
    juce::String excerpt;
    int taken = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // The limit is checked before each character is added, so text of exactly maximumLength
        // characters gets no dots: with 3, abc stays abc and abcd becomes abc....
        if (taken == maximumLength)
            return excerpt + "...";

        excerpt += isPrintableCharacter (*p) ? juce::String::charToString (*p) : juce::String ("?");
        ++taken;
    }

    return excerpt;
}

} // namespace MVW::BoundedText
