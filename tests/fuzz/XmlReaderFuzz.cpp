// The strict check against the framework's own XML reader: any document that reader takes within the caps
// is accepted, unless the check names a reason the reader's result cannot be trusted (XmlText::Verdict).
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "modules/bounded_text/XmlText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

int svaFuzzXmlReader (const std::uint8_t* data, std::size_t size)
{
    using MVW::XmlText::Verdict;

    const auto* bytes = reinterpret_cast<const char*> (data);
    const auto verdict = MVW::XmlText::check (bytes, size);

    // The framework's reader is only run where it is harmless: within the size cap, on valid UTF-8 (it reads
    // past the end of anything else), without a DTD (it expands entities without bound) and without an
    // instruction followed by text in an element (it never finishes).
    if (verdict == Verdict::tooLarge || verdict == Verdict::notUtf8 || verdict == Verdict::doctype
        || verdict == Verdict::instructionBeforeText)
        return 0;

    // The same text the check saw: up to the first zero byte, without a byte order mark.
    auto length = size;
    if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, size)))
        length = static_cast<std::size_t> (zero - bytes);
    auto start = bytes;
    if (length >= 3 && std::memcmp (start, "\xef\xbb\xbf", 3) == 0)
    {
        start += 3;
        length -= 3;
    }

    // It recurses once per nesting level; so many elements that its stack could run out are left out.
    if (std::count (start, start + length, '<') > 1000)
        return 0;

    // It never gets past an instruction that text follows (after blanks and comments) inside an element. The check stops at the first
    // thing it refuses and may not have come that far, so every instruction followed by anything but markup
    // is left out, wherever it stands.
    const std::string_view text (start, length);
    for (auto end = text.find ("?>"); end != std::string_view::npos; end = text.find ("?>", end + 2))
    {
        auto next = text.find_first_not_of (" \t\n\r\v\f", end + 2);
        while (next != std::string_view::npos && text.substr (next, 4) == "<!--")
        {
            const auto close = text.find ("-->", next + 4);
            next = close == std::string_view::npos ? close : text.find_first_not_of (" \t\n\r\v\f", close + 3);
        }
        if (next != std::string_view::npos && text[next] != '<')
            return 0;
    }

    juce::XmlDocument reader (juce::String::fromUTF8 (start, static_cast<int> (length)));
    // Past a broken instruction, comment or declaration its skipping and its text reading undo each other's
    // progress: only documents where each of them is whole go to it.
    for (auto at = text.find ("<?"); at != std::string_view::npos; at = text.find ("<?", at + 2))
        if (text.find ("?>", at + 2) == std::string_view::npos)
            return 0;
    for (auto at = text.find ("<!"); at != std::string_view::npos; at = text.find ("<!", at + 2))
    {
        const bool comment = text.substr (at, 4) == "<!--" && text.find ("-->", at + 4) != std::string_view::npos;
        const bool cdata = text.substr (at, 9) == "<![CDATA[" && text.find ("]]>", at + 9) != std::string_view::npos;
        if (! comment && ! cdata)
            return 0;
    }

    // A malformed reference makes it step over characters blindly, past the end of its text too, and an
    // entity of no DTD (which the check refuses, naming it) makes it jump to the next ';' wherever that is:
    // only documents whose every '&' starts a well-formed reference go to it.
    for (auto at = text.find ('&'); at != std::string_view::npos; at = text.find ('&', at + 1))
    {
        std::string rest (text.substr (at + 1, 5));
        for (auto& c : rest)
            c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
        bool named = false;
        for (const char* entity : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            named = named || rest.rfind (entity, 0) == 0;
        if (named)
            continue;

        if (text.substr (at + 1, 1) != "#")
            return 0;
        const bool hex = text.substr (at + 2, 1) == "x" || text.substr (at + 2, 1) == "X";
        auto end = at + (hex ? 3 : 2);
        const auto digitsStart = end;
        while (end < text.size() && (hex ? std::isxdigit (static_cast<unsigned char> (text[end])) : std::isdigit (static_cast<unsigned char> (text[end]))) != 0)
            ++end;
        if (end == digitsStart || end - digitsStart > (hex ? 8u : 12u) || end == text.size() || text[end] != ';')
            return 0;
    }

    const auto byReader = reader.getDocumentElement();

    // The reader forgets an error when a later reference is malformed (it notes that one and carries on),
    // and then hands out what it read: such a result, which it reports an error for, proves nothing.
    if (byReader != nullptr && reader.getLastParseError().isEmpty())
        SVA_FUZZ_REQUIRE (! MVW::XmlText::readerRefusesToo (verdict));

    if (verdict == Verdict::accepted)
    {
        SVA_FUZZ_REQUIRE (byReader != nullptr);
        const auto byCheck = MVW::XmlText::parse (bytes, size);
        SVA_FUZZ_REQUIRE (byCheck != nullptr && byCheck->isEquivalentTo (byReader.get(), false));
    }
    return 0;
}
