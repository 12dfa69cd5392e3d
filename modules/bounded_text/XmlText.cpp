#include "modules/bounded_text/XmlText.h"
#include "platform/BoundedFile.h"
#include "platform/TextEncoding.h"

#include <algorithm>
#include <optional>
#include <cstring>
#include <string_view>
#include <vector>

namespace MVW::XmlText
{

namespace
{
    // The reader's own character classes: blanks are ASCII space and 9 to 13; names are made of ASCII
    // letters, digits, '_', '-', ':' and '.', in any order, plus whatever non-ASCII letters the locale knows.
    bool isBlank (char c) { return c == ' ' || (c >= 9 && c <= 13); }
    bool isAsciiDigit (char c) { return c >= '0' && c <= '9'; }
    bool isNameChar (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isAsciiDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
    }
    bool isNonAscii (char c) { return (static_cast<unsigned char> (c) & 0x80u) != 0; }

    int hexDigit (char c)
    {
        if (isAsciiDigit (c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    bool isScalarValue (std::uint64_t c) { return c != 0 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff); }

    /** The bytes the reader sees: up to the first zero byte, without a UTF-8 byte order mark. */
    std::string_view readerText (const char* data, std::size_t size)
    {
        if (data == nullptr)
            return {};

        if (const auto* zero = static_cast<const char*> (std::memchr (data, 0, size)))
            size = static_cast<std::size_t> (zero - data);

        if (size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0)
            return { data + 3, size - 3 };

        return { data, size };
    }

    void appendUtf8 (std::string& out, std::uint32_t c)
    {
        if (c < 0x80)
        {
            out.push_back (static_cast<char> (c));
        }
        else if (c < 0x800)
        {
            out.push_back (static_cast<char> (0xc0 | (c >> 6)));
            out.push_back (static_cast<char> (0x80 | (c & 0x3f)));
        }
        else if (c < 0x10000)
        {
            out.push_back (static_cast<char> (0xe0 | (c >> 12)));
            out.push_back (static_cast<char> (0x80 | ((c >> 6) & 0x3f)));
            out.push_back (static_cast<char> (0x80 | (c & 0x3f)));
        }
        else
        {
            out.push_back (static_cast<char> (0xf0 | (c >> 18)));
            out.push_back (static_cast<char> (0x80 | ((c >> 12) & 0x3f)));
            out.push_back (static_cast<char> (0x80 | ((c >> 6) & 0x3f)));
            out.push_back (static_cast<char> (0x80 | (c & 0x3f)));
        }
    }

    bool startsWithUtf16ByteOrderMark (const std::string& bytes)
    {
        return bytes.size() >= 2 && ((bytes[0] == '\xff' && bytes[1] == '\xfe') || (bytes[0] == '\xfe' && bytes[1] == '\xff'));
    }

    /** UTF-16 text after its byte order mark as UTF-8, read as the framework's file reader reads it: up to the
        first zero unit, an odd last byte taken as a unit of its own. A surrogate pair gives the character it
        stands for; nothing when a surrogate has no partner, as no string can hold one. */
    std::optional<std::string> utf8FromUtf16 (const std::string& bytes)
    {
        const bool bigEndian = bytes[0] == '\xfe';
        const auto byteAt = [&] (std::size_t i) { return i < bytes.size() ? static_cast<unsigned char> (bytes[i]) : 0u; };
        const auto unitAt = [&] (std::size_t i)
        {
            return bigEndian ? static_cast<std::uint32_t> ((byteAt (i) << 8) | byteAt (i + 1))
                             : static_cast<std::uint32_t> (byteAt (i) | (byteAt (i + 1) << 8));
        };

        std::string text;
        text.reserve (bytes.size() + bytes.size() / 2);
        for (std::size_t i = 2; i < bytes.size(); i += 2)
        {
            auto unit = unitAt (i);
            if (unit == 0)
                break;

            if (unit >= 0xd800 && unit <= 0xdbff)
            {
                const auto low = i + 2 < bytes.size() ? unitAt (i + 2) : 0u;
                if (low < 0xdc00 || low > 0xdfff)
                    return std::nullopt;
                unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                i += 2;
            }
            else if (unit >= 0xdc00 && unit <= 0xdfff)
            {
                return std::nullopt;
            }

            appendUtf8 (text, unit);
        }
        return text;
    }

    /** What the reading pass hands over for the framework's reader: the document with every attribute value
        emptied, and the values, decoded, in document order. The framework's reader appends a value to its
        string piece by piece and copies the whole string for each piece, which costs the square of the
        length for a value of many references; so it only ever sees empty values. */
    struct Attributes
    {
        std::string document;
        std::size_t copiedUpTo = 0;
        std::vector<std::pair<std::string_view, std::string>> values;
    };

    /** Walks the document once, the way the framework's reader walks it, with a stack for the open elements. */
    class Checker
    {
    public:
        Checker (std::string_view textToUse, Attributes* attributesToFill) : text (textToUse), attributes (attributesToFill) {}

        Verdict check()
        {
            if (! skipMisc())
                return Verdict::unterminated;
            if (atEnd())
                return Verdict::empty;
            if (startsWith ("<!DOCTYPE"))
                return Verdict::doctype;
            if (peek() != '<')
                return Verdict::noRootElement;

            return elements();
        }

    private:
        bool atEnd() const { return pos >= text.size(); }
        char peek (std::size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : '\0'; }
        bool startsWith (std::string_view prefix) const { return text.substr (pos, prefix.size()) == prefix; }

        // The reader compares the named entities without regard to case (prefix: lower-case ASCII).
        bool startsWithIgnoringCase (std::string_view prefix) const
        {
            for (std::size_t i = 0; i < prefix.size(); ++i)
            {
                const char c = peek (i);
                if (c != prefix[i] && ! (c >= 'A' && c <= 'Z' && c - 'A' + 'a' == prefix[i]))
                    return false;
            }
            return true;
        }

        /** Moves past what follows from `from` up to and including `closing`; false when it never comes. */
        bool skipPast (std::size_t from, std::string_view closing)
        {
            const auto found = text.find (closing, from);
            if (found == std::string_view::npos)
                return false;
            pos = found + closing.size();
            return true;
        }

        /** Blanks, comments and processing instructions (the declaration is one), wherever the reader skips
            them. False when one never ends. */
        bool skipMisc()
        {
            skippedInstruction = false;
            for (;;)
            {
                while (! atEnd() && isBlank (text[pos]))
                    ++pos;

                if (startsWith ("<!--"))
                {
                    if (! skipPast (pos + 4, "-->"))
                        return false;
                    continue;
                }
                if (startsWith ("<?"))
                {
                    if (! skipPast (pos + 2, "?>"))
                        return false;
                    skippedInstruction = true;
                    continue;
                }
                return true;
            }
        }

        /** A name of the reader's characters; its bytes are left in name. */
        Verdict readName (std::string_view& name)
        {
            const auto start = pos;
            while (! atEnd() && isNameChar (text[pos]))
                ++pos;
            name = text.substr (start, pos - start);
            return isNonAscii (peek()) ? Verdict::nonAsciiName : Verdict::accepted;
        }

        /** One entity or character reference at its '&', appended decoded to decoded when it is given. */
        Verdict reference (std::string* decoded = nullptr)
        {
            ++pos; // '&'
            static constexpr std::pair<std::string_view, char> named[] = {
                { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' }
            };
            for (const auto& [name, character] : named)
            {
                if (startsWithIgnoringCase (name))
                {
                    pos += name.size();
                    if (decoded != nullptr)
                        decoded->push_back (character);
                    return Verdict::accepted;
                }
            }

            if (peek() != '#')
                return Verdict::unknownEntity;
            ++pos;

            const bool hex = peek() == 'x' || peek() == 'X';
            if (hex)
                ++pos;

            // The reader takes up to 8 hexadecimal or 12 decimal digits; leading zeros count among them.
            const std::size_t maximumDigits = hex ? 8 : 12;
            std::uint64_t value = 0;
            std::size_t digits = 0;
            for (; peek() != ';'; ++pos, ++digits)
            {
                const int digit = hex ? hexDigit (peek()) : (isAsciiDigit (peek()) ? peek() - '0' : -1);
                if (digit < 0 || digits == maximumDigits)
                    return Verdict::badCharacterReference;
                value = value * (hex ? 16u : 10u) + static_cast<unsigned> (digit);
            }
            ++pos; // ';'

            if (digits == 0 || ! isScalarValue (value))
                return Verdict::badCharacterReference;
            if (decoded != nullptr)
                appendUtf8 (*decoded, static_cast<std::uint32_t> (value));
            return Verdict::accepted;
        }

        Verdict attributeValue (std::string_view name)
        {
            const char quote = text[pos++];
            const auto start = pos;
            std::string* decoded = nullptr;
            if (attributes != nullptr)
            {
                attributes->values.emplace_back (name, std::string());
                decoded = &attributes->values.back().second;
            }

            auto runStart = pos;
            while (! atEnd() && text[pos] != quote)
            {
                if (text[pos] == '&')
                {
                    if (decoded != nullptr)
                        decoded->append (text.substr (runStart, pos - runStart));
                    if (const auto verdict = reference (decoded); verdict != Verdict::accepted)
                        return verdict;
                    runStart = pos;
                    continue;
                }
                ++pos;
            }

            // A value that runs to the end is a start tag that does (the reader takes it as closed there).
            if (atEnd())
                return Verdict::startTagNeverClosed;

            if (attributes != nullptr)
            {
                decoded->append (text.substr (runStart, pos - runStart));
                attributes->document.append (text.substr (attributes->copiedUpTo, start - attributes->copiedUpTo));
                attributes->copiedUpTo = pos;
            }
            ++pos;
            return Verdict::accepted;
        }

        /** The start tag after its '<': name, attributes and whether it closed itself. */
        Verdict startTag (std::string_view& tagName, bool& empty)
        {
            if (auto verdict = readName (tagName); verdict != Verdict::accepted)
                return verdict;

            if (tagName.empty())
            {
                // The reader allows blanks (and comments) between '<' and the name.
                if (! skipMisc())
                    return Verdict::startTagNeverClosed;
                if (auto verdict = readName (tagName); verdict != Verdict::accepted)
                    return verdict;
                if (tagName.empty())
                    return Verdict::malformedTag;
            }

            names.clear();
            for (int count = 0;; ++count)
            {
                // Past the end of a start tag (or of a comment in it) the reader keeps what it has seen and
                // may go on from a place inside that comment.
                if (! skipMisc() || atEnd())
                    return Verdict::startTagNeverClosed;

                if (peek() == '/' && peek (1) == '>')
                {
                    pos += 2;
                    empty = true;
                    return Verdict::accepted;
                }
                if (peek() == '>')
                {
                    ++pos;
                    empty = false;
                    return Verdict::accepted;
                }

                if (isNonAscii (peek()))
                    return Verdict::nonAsciiName;
                if (! isNameChar (peek()))
                    return Verdict::malformedTag;

                std::string_view attributeName;
                if (auto verdict = readName (attributeName); verdict != Verdict::accepted)
                    return verdict;
                if (count >= maximumAttributesPerElement)
                    return Verdict::tooManyAttributes;
                if (std::find (names.begin(), names.end(), attributeName) != names.end())
                    return Verdict::repeatedAttribute;
                names.push_back (attributeName);

                if (! skipMisc())
                    return Verdict::startTagNeverClosed;
                if (peek() != '=')
                    return Verdict::malformedTag;
                ++pos;

                if (! skipMisc() || atEnd())
                    return Verdict::startTagNeverClosed;
                if (peek() != '"' && peek() != '\'')
                    return Verdict::unquotedValue;

                if (auto verdict = attributeValue (attributeName); verdict != Verdict::accepted)
                    return verdict;
            }
        }

        /** Character data up to the next markup other than a comment. */
        Verdict characterData()
        {
            while (! atEnd())
            {
                const char c = text[pos];
                if (c == '<')
                {
                    if (! startsWith ("<!--"))
                        return Verdict::accepted;
                    if (! skipPast (pos + 4, "-->"))
                        return Verdict::unterminated;
                }
                else if (c == '&')
                {
                    if (auto verdict = reference(); verdict != Verdict::accepted)
                        return verdict;
                }
                else
                {
                    ++pos;
                }
            }
            return Verdict::unterminated;
        }

        Verdict endTag (const std::vector<std::string_view>& open)
        {
            pos += 2; // "</"

            std::string_view closing;
            if (auto verdict = readName (closing); verdict != Verdict::accepted)
                return verdict;
            while (! atEnd() && isBlank (text[pos]))
                ++pos;

            if (peek() != '>')
            {
                // The reader moves on to the next '>' whatever comes before it; without one, every open
                // element ends there.
                if (text.find ('>', pos) == std::string_view::npos)
                    return Verdict::endTagNeverClosed;
                return Verdict::mismatchedEndTag;
            }
            ++pos;
            return closing == open.back() ? Verdict::accepted : Verdict::mismatchedEndTag;
        }

        /** The root element and everything in it. */
        Verdict elements()
        {
            std::vector<std::string_view> open;
            std::string_view tagName;
            bool empty = false;

            ++pos; // '<'
            if (auto verdict = startTag (tagName, empty); verdict != Verdict::accepted)
                return verdict;
            if (empty)
                return Verdict::accepted;
            open.push_back (tagName);

            while (! open.empty())
            {
                if (! skipMisc() || atEnd())
                    return Verdict::unterminated;

                // The reader reads text from where its skipping began, stops at the instruction's '<' and
                // skips it again: it never gets past an instruction that text follows.
                if (skippedInstruction && peek() != '<')
                    return Verdict::instructionBeforeText;

                if (peek() != '<')
                {
                    if (auto verdict = characterData(); verdict != Verdict::accepted)
                        return verdict;
                    continue;
                }

                if (peek (1) == '/')
                {
                    if (auto verdict = endTag (open); verdict != Verdict::accepted)
                        return verdict;
                    open.pop_back();
                    continue;
                }

                if (startsWith ("<![CDATA["))
                {
                    if (! skipPast (pos + 9, "]]>"))
                        return Verdict::unterminated;
                    continue;
                }

                ++pos; // '<'
                if (auto verdict = startTag (tagName, empty); verdict != Verdict::accepted)
                    return verdict;

                if (static_cast<int> (open.size()) >= maximumDepth)
                    return Verdict::tooDeep;
                if (! empty)
                    open.push_back (tagName);
            }

            // The reader stops here; whatever follows the root element was never read.
            return Verdict::accepted;
        }

        std::string_view text;
        std::size_t pos = 0;
        bool skippedInstruction = false;
        Attributes* attributes;
        std::vector<std::string_view> names; // of the start tag being read
    };

    /** Puts the values back, in document order: the elements' order is the document's, as is the order of
        each one's attributes. */
    bool fillIn (juce::XmlElement& root, const std::vector<std::pair<std::string_view, std::string>>& values)
    {
        std::size_t next = 0;
        std::vector<juce::XmlElement*> pending { &root };
        std::vector<juce::XmlElement*> children;

        while (! pending.empty())
        {
            auto* element = pending.back();
            pending.pop_back();

            for (int i = element->getNumAttributes(); --i >= 0;)
            {
                if (next == values.size())
                    return false;
                const auto& [name, value] = values[next++];
                element->setAttribute (juce::String (name.data(), name.size()), juce::String::fromUTF8 (value.data(), static_cast<int> (value.size())));
            }

            children.clear();
            for (auto* child : element->getChildIterator())
                if (! child->isTextElement())
                    children.push_back (child);
            pending.insert (pending.end(), children.rbegin(), children.rend());
        }
        return next == values.size();
    }
} // namespace

bool readerRefusesToo (Verdict verdict)
{
    switch (verdict)
    {
        case Verdict::empty:
        case Verdict::noRootElement:
        case Verdict::unterminated:
        case Verdict::malformedTag:
            return true;
        default:
            return false;
    }
}

namespace
{
    Verdict read (const char* data, std::size_t size, std::size_t maximumBytes, Attributes* attributes)
    {
        if (data == nullptr || size == 0)
            return Verdict::empty;
        if (size > maximumBytes)
            return Verdict::tooLarge;

        const auto text = readerText (data, size);
        if (! sva::platform::isValidUtf8 (text.data(), text.size()))
            return Verdict::notUtf8;

        const auto verdict = Checker (text, attributes).check();
        if (attributes != nullptr)
            attributes->document.append (text.substr (attributes->copiedUpTo));
        return verdict;
    }
} // namespace

Verdict check (const char* data, std::size_t size, std::size_t maximumBytes)
{
    return read (data, size, maximumBytes, nullptr);
}

bool isAcceptable (const char* data, std::size_t size, std::size_t maximumBytes)
{
    return check (data, size, maximumBytes) == Verdict::accepted;
}

std::unique_ptr<juce::XmlElement> parse (const char* data, std::size_t size, std::size_t maximumBytes)
{
    Attributes attributes;
    if (read (data, size, maximumBytes, &attributes) != Verdict::accepted)
        return nullptr;

    auto root = juce::parseXML (juce::String::fromUTF8 (attributes.document.data(), static_cast<int> (attributes.document.size())));
    if (root == nullptr || ! fillIn (*root, attributes.values))
        return nullptr;
    return root;
}

std::optional<std::string> documentOfFile (const std::string& bytes)
{
    if (! startsWithUtf16ByteOrderMark (bytes))
        return bytes;

    return utf8FromUtf16 (bytes);
}

std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, std::size_t maximumBytes)
{
    std::string bytes;
    if (! sva::platform::readRegularFile (file.getFullPathName().toStdString(), maximumBytes, bytes))
        return nullptr;

    const auto document = documentOfFile (bytes);
    if (! document.has_value())
        return nullptr;

    // Each UTF-16 unit of the file becomes at most three bytes of UTF-8: what fits the file's cap is read.
    return parse (document->data(), document->size(), maximumBytes / 2 * 3);
}

std::unique_ptr<juce::XmlElement> parseHostState (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    constexpr int headerBytes = 8;

    if (data == nullptr || sizeInBytes <= headerBytes
        || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;

    // A length of 0 or with its top bit set gives nothing; a longer one than the data is cut to the data.
    const auto declaredLength = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
    if (declaredLength <= 0)
        return nullptr;

    const auto length = static_cast<std::size_t> (juce::jmin (declaredLength, sizeInBytes - headerBytes));
    return parse (static_cast<const char*> (data) + headerBytes, length, maximumHostStateBytes);
}

} // namespace MVW::XmlText
