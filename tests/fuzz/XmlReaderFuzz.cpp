// The strict check against the framework's own XML reader: any document that reader takes within the caps
// is accepted, unless the check names a reason the reader's result cannot be trusted (XmlText::Verdict).
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "plugin/shared/XmlText.h"

#include <algorithm>
#include <cstring>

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

    const auto byReader = juce::parseXML (juce::String::fromUTF8 (start, static_cast<int> (length)));

    if (byReader != nullptr)
        SVA_FUZZ_REQUIRE (! MVW::XmlText::readerRefusesToo (verdict));

    if (verdict == Verdict::accepted)
    {
        SVA_FUZZ_REQUIRE (byReader != nullptr);
        const auto byCheck = MVW::XmlText::parse (bytes, size);
        SVA_FUZZ_REQUIRE (byCheck != nullptr && byCheck->isEquivalentTo (byReader.get(), false));
    }
    return 0;
}
