/*
 * Reads back the XML that this system writes, refusing any document whose shape differs in the
 * least, before JUCE's parser sees it. isAcceptable first refuses null, empty, oversized or
 * invalid UTF-8 input, then runs one Checker pass over the bytes. Checker keeps a single byte
 * cursor, pos, which every step moves forward: a control-byte scan, an optional declaration, then
 * the root element, whose nesting it tracks on an explicit stack. parse hands the text to
 * juce::parseXML only after that pass accepts it. parseFile bounds the file's size before and
 * after loading it, and parseHostState strips a binary header and trailing zero bytes first.
 */
#include "plugin/shared/XmlText.h"
#include "plugin/shared/BoundedText.h"
#include "platform/TextEncoding.h"

#include <string>
#include <vector>

namespace MVW::XmlText
{

namespace
{
    // A name of 257 characters or more is refused, but only after the whole run of name characters
    // has been consumed.
    constexpr std::size_t maximumNameLength = 256;
    // Seven digits keep the value within an unsigned in both bases: even 0xFFFFFFF fits, and
    // anything above 0x10ffff is then refused as a code point.
    constexpr std::size_t maximumReferenceDigits = 7;
    // The state's root carries a few dozen properties; each attribute is later looked up among the element's
    // others, so their number is what bounds the time a document takes beyond its size.
    constexpr int maximumAttributesPerElement = 256;

    // Only these four count as whitespace, so other Unicode spaces between attributes refuse the
    // document.
    bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    bool isAsciiLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool isAsciiDigit (char c) { return c >= '0' && c <= '9'; }
    // Names must start with an ASCII letter or underscore, so '<!' and '<?' after the declaration
    // fail at the name and are refused.
    bool isNameStart (char c) { return isAsciiLetter (c) || c == '_'; }
    bool isNameChar (char c) { return isNameStart (c) || isAsciiDigit (c) || c == '-' || c == '.' || c == ':'; }

    // Tab, LF and CR are allowed, while the other C0 controls, DEL, the C1 range, surrogates,
    // U+FFFE and U+FFFF are refused. Anything else up to 0x10FFFF passes.
    bool isAllowedCodePoint (unsigned c)
    {
        if (c == '\t' || c == '\n' || c == '\r')
            return true;
        if (c < 0x20 || (c >= 0x7f && c < 0xa0) || (c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff)
            return false;
        return c <= 0x10ffff;
    }

    /** Walks the document once. Positions are byte offsets; the bytes are known to be valid UTF-8. */
    class Checker
    {
    public:
        // numbersFitAFloat is only passed on to the check of each attribute value.
        Checker (const char* dataToUse, std::size_t sizeToUse, bool numbersFitAFloatToUse)
            : data (dataToUse), size (sizeToUse), numbersFitAFloat (numbersFitAFloatToUse) {}

        bool check()
        {
            // The whole buffer is scanned for forbidden controls first, so a bad byte anywhere,
            // even after the root element, refuses the document.
            if (! controlsAreAllowed())
                return false;

            skipBlanks();
            // The declaration is optional, but when the text starts with "<?xml" it must parse
            // completely.
            if (startsWith ("<?xml") && ! skipDeclaration())
                return false;
            skipBlanks();

            if (! element())
                return false;

            skipBlanks();
            // After the root element closes, only blanks may remain, so a second root element or
            // trailing text fails this test.
            return pos == size;
        }

    private:
        bool controlsAreAllowed() const
        {
            // Works on raw bytes, which is only sound because isAcceptable has already checked the
            // UTF-8. That check is what makes 0xC2 a lead byte whose next byte exists.
            const auto* bytes = reinterpret_cast<const unsigned char*> (data);
            for (std::size_t i = 0; i < size; ++i)
            {
                const unsigned c = bytes[i];
                if (c < 0x20 && ! isAllowedCodePoint (c))
                    return false;
                if (c == 0x7f)
                    return false;
                // C1 controls arrive as C2 80..C2 9F.
                if (c == 0xc2 && i + 1 < size && bytes[i + 1] < 0xa0)
                    return false;
                // U+FFFE and U+FFFF: EF BF BE / EF BF BF.
                if (c == 0xef && i + 2 < size && bytes[i + 1] == 0xbf && bytes[i + 2] >= 0xbe)
                    return false;
            }
            return true;
        }

        bool atEnd() const { return pos >= size; }
        // Returns '\0' past the end, so callers may look ahead without bounds checks. The '\0'
        // never equals a name or markup character, so reading past the end simply fails.
        char peek (std::size_t ahead = 0) const { return pos + ahead < size ? data[pos + ahead] : '\0'; }

        bool startsWith (const char* text) const
        {
            // The text's characters are never '\0', so a comparison that runs past the buffer's
            // end fails instead of matching.
            for (std::size_t i = 0; text[i] != 0; ++i)
                if (peek (i) != text[i])
                    return false;
            return true;
        }

        void skipBlanks()
        {
            while (! atEnd() && isBlank (data[pos]))
                ++pos;
        }

        // <?xml version="1.0" encoding="UTF-8"?>: nothing but the declaration's own characters.
        bool skipDeclaration()
        {
            // Skips "<?xml", which check has already matched. The blank required next refuses
            // names such as "<?xmlfoo".
            pos += 5;
            if (! isBlank (peek()))
                return false;

            for (; ! atEnd(); ++pos)
            {
                const char c = data[pos];
                if (c == '?')
                {
                    if (peek (1) != '>')
                        return false;
                    pos += 2;
                    return true;
                }
                // A '?' not followed by '>' also refuses, so the declaration's end must be the
                // first '?' it contains.
                if (c == '<' || c == '>' || c == '&')
                    return false;
            }
            return false;
        }

        // When out is null the name is only validated. Attribute names take this path, so
        // duplicate attributes are not detected here.
        bool name (std::string* out)
        {
            const auto start = pos;
            if (! isNameStart (peek()))
                return false;
            while (! atEnd() && isNameChar (data[pos]))
                ++pos;
            if (pos - start > maximumNameLength)
                return false;
            if (out != nullptr)
                out->assign (data + start, pos - start);
            return true;
        }

        /** One entity or character reference after its '&', appended decoded to out when out is given. */
        bool reference (std::string* out)
        {
            ++pos; // '&'
            // The named entities are tried before '#', and each must carry its ';'. "&amp" without
            // one falls through and is refused because the next character is not '#'.
            static const struct { const char* text; char value; } named[] = {
                { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' }
            };

            for (const auto& entity : named)
            {
                if (startsWith (entity.text))
                {
                    pos += std::char_traits<char>::length (entity.text);
                    if (out != nullptr)
                        out->push_back (entity.value);
                    return true;
                }
            }

            if (peek() != '#')
                return false;
            ++pos;

            // Only a lowercase 'x' marks hex. With "&#X41;" the 'X' is taken as a decimal digit,
            // fails, and the document is refused.
            const bool hex = peek() == 'x';
            if (hex)
                ++pos;

            unsigned value = 0;
            std::size_t digits = 0;
            for (; ! atEnd() && data[pos] != ';'; ++pos, ++digits)
            {
                const char c = data[pos];
                int digit = -1;
                if (isAsciiDigit (c))
                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;

                // For example, "&#65;" gives digits 6 and 5, so value 65. An eighth digit or a
                // non-digit before ';' refuses the document.
                if (digit < 0 || digits >= maximumReferenceDigits)
                    return false;
                value = value * (hex ? 16u : 10u) + static_cast<unsigned> (digit);
            }

            // This refuses three cases: a missing ';' ("&#65" at the end), "&#;" with no digits,
            // and a value such as 0 or 0x110000 that isAllowedCodePoint rejects.
            if (atEnd() || digits == 0 || ! isAllowedCodePoint (value))
                return false;
            ++pos; // ';'

            // The decoded character is appended as UTF-8, so the printable check below judges the
            // value the state will hold.
            if (out != nullptr)
                out->append (juce::String::charToString (static_cast<juce::juce_wchar> (value)).toStdString());
            return true;
        }

        bool attributeValue()
        {
            // Either quote may open the value, and only the same quote closes it, so a value may
            // contain the other quote unescaped.
            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return false;
            ++pos;

            std::string value;
            while (! atEnd() && data[pos] != quote)
            {
                const char c = data[pos];
                // A raw '<' inside a value is refused, while '>' passes as plain text.
                if (c == '<')
                    return false;
                if (c == '&')
                {
                    if (! reference (&value))
                        return false;
                    continue;
                }
                value.push_back (c);
                ++pos;
            }

            if (atEnd())
                return false;
            ++pos;

            // Values go into the state as they are: printable text only (line breaks and tabs included, as the
            // writer never puts them into a value). The framework reads numbers in them without any bound.
            const auto text = juce::String::fromUTF8 (value.data(), static_cast<int> (value.size()));
            // Both BoundedText checks look at the decoded whole value, not the raw bytes.
            return BoundedText::isPrintable (text) && BoundedText::startsWithReasonableNumber (text, numbersFitAFloat);
        }

        /** The start tag after its '<': name, attributes, and whether it closed itself. */
        bool startTag (std::string& tagName, bool& empty)
        {
            if (! name (&tagName))
                return false;

            for (int attributes = 0;; ++attributes)
            {
                // Records whether whitespace came before the next token. Attributes run together,
                // as in <a b="1"c="2">, fail the !blank test below.
                const bool blank = isBlank (peek());
                skipBlanks();

                // "/>" must be adjacent; "/ >" falls through to the attribute path and is refused.
                if (peek() == '/' && peek (1) == '>')
                {
                    pos += 2;
                    empty = true;
                    return true;
                }
                if (peek() == '>')
                {
                    ++pos;
                    empty = false;
                    return true;
                }

                // The counter counts earlier attributes, so the 257th attribute of an element
                // refuses the document.
                if (! blank || attributes >= maximumAttributesPerElement || ! name (nullptr))
                    return false;
                skipBlanks();
                if (peek() != '=')
                    return false;
                ++pos;
                skipBlanks();
                if (! attributeValue())
                    return false;
            }
        }

        /** The root element and everything in it, with an explicit stack instead of recursion. */
        bool element()
        {
            // The caller has already skipped blanks, so anything other than '<' here, including
            // stray text, is refused.
            if (peek() != '<')
                return false;
            ++pos;

            std::vector<std::string> open;
            std::string tagName;
            bool empty = false;

            if (! startTag (tagName, empty))
                return false;
            if (empty)
                return true;
            // A self-closing root such as <r/> returns above without using the stack; otherwise
            // its name opens the stack.
            open.push_back (tagName);

            while (! open.empty())
            {
                if (atEnd())
                    return false;

                const char c = data[pos];

                // References in text are validated but not decoded, because nothing here inspects
                // text content.
                if (c == '&')
                {
                    if (! reference (nullptr))
                        return false;
                    continue;
                }

                if (c != '<')
                {
                    // Other text bytes pass unchecked, since controlsAreAllowed has already
                    // screened them.
                    ++pos;
                    continue;
                }

                ++pos;
                if (peek() == '/')
                {
                    ++pos;
                    std::string closing;
                    // A closing tag must name the innermost open element, so <a><b></a> is refused
                    // at </a>.
                    if (! name (&closing) || closing != open.back())
                        return false;
                    // Blanks are allowed before the '>' of a closing tag, as in "</a >".
                    skipBlanks();
                    if (peek() != '>')
                        return false;
                    ++pos;
                    open.pop_back();
                    continue;
                }

                // Comments, CDATA, DOCTYPE and processing instructions are never written here.
                if (! startTag (tagName, empty))
                    return false;

                // A start tag is refused when open already holds maximumDepth elements, whether it
                // closes itself or not. With the root counted, at most 16 elements nest.
                if (! empty)
                {
                    if (static_cast<int> (open.size()) >= maximumDepth)
                        return false;
                    open.push_back (tagName);
                }
                else if (static_cast<int> (open.size()) >= maximumDepth)
                {
                    return false;
                }
            }

            // The loop ends only when the root's closing tag empties the stack, so check can then
            // demand the end of input.
            return true;
        }

        const char* data;
        std::size_t size;
        const bool numbersFitAFloat;
        // pos is the Checker's only changing state. A Checker serves one pass and is not reset.
        std::size_t pos = 0;
    };
} // namespace

bool isAcceptable (const char* data, std::size_t size, bool numbersFitAFloat)
{
    // These checks come before Checker, which relies on valid UTF-8 and a bounded size.
    if (data == nullptr || size == 0 || size > maximumDocumentBytes || ! sva::platform::isValidUtf8 (data, size))
        return false;

    return Checker (data, size, numbersFitAFloat).check();
}

std::unique_ptr<juce::XmlElement> parse (const char* data, std::size_t size, bool numbersFitAFloat)
{
    if (! isAcceptable (data, size, numbersFitAFloat))
        return nullptr;

    // The size fits an int because isAcceptable caps it at maximumDocumentBytes.
    return juce::parseXML (juce::String::fromUTF8 (data, static_cast<int> (size)));
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maximumBytes)
{
    const auto fileSize = file.getSize();
    // The size is judged before anything is read, so a large file is refused without being loaded.
    if (! file.existsAsFile() || fileSize <= 0 || fileSize > maximumBytes
        || fileSize > static_cast<juce::int64> (maximumDocumentBytes))
        return nullptr;

    juce::MemoryBlock bytes;
    // Checked again after loading, so a file that grew after getSize is still refused.
    if (! file.loadFileAsData (bytes) || bytes.getSize() > static_cast<std::size_t> (maximumBytes))
        return nullptr;

    // Files are parsed with numbersFitAFloat false.
    return parse (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

std::unique_ptr<juce::XmlElement> parseHostState (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    constexpr int headerBytes = 8;

    // The block needs more than the 8-byte header, so a header-only block is refused.
    if (data == nullptr || sizeInBytes <= headerBytes
        || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;

    const auto declaredLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    // The declared length must fit within the bytes after the header. Extra bytes beyond it are
    // ignored.
    if (declaredLength == 0 || declaredLength > static_cast<juce::uint32> (sizeInBytes - headerBytes))
        return nullptr;

    // The text ends at its zero byte, which the writer puts last; nothing but zero bytes may follow it.
    const auto* text = static_cast<const char*> (data) + headerBytes;
    std::size_t length = declaredLength;
    // Example: 20 bytes in all and a declared length of 12 holding 11 characters and a zero leave
    // length 11. A zero byte before the text's end is not trimmed, and Checker refuses it as a
    // control.
    while (length > 0 && text[length - 1] == 0)
        --length;

    // Host state is parsed with numbersFitAFloat on, because its values are later converted to
    // float.
    return parse (text, length, true);
}

} // namespace MVW::XmlText
