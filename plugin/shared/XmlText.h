#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

/** The XML this system writes (preset files, host state, the editor-settings file) read back strictly.

    JUCE's XML reader trusts its input: it walks malformed UTF-8 past the end of its buffer, recurses once
    per nesting level and never finishes some well-formed shapes. So a document goes to it only after a
    single pass without recursion has found exactly the shape the system writes: valid UTF-8 without control
    characters, at most an <?xml ...?> declaration before one root element, elements nested at most
    maximumDepth deep with ASCII names and quoted attributes whose values are printable text, text, the five
    named entities and character references to printable characters. Anything else (processing instructions, comments, CDATA, DOCTYPE,
    numbers of unreasonable length in attribute values) refuses the whole document. */
namespace MVW::XmlText
{
    /** Deeper than anything written here (state: root, parameter, its override record; settings: root,
        value, an XML value's own elements). */
    constexpr int maximumDepth = 16;

    /** A preset or a host state is a few kilobytes; reading and checking stays quick within this. */
    constexpr std::size_t maximumDocumentBytes = 4 * 1024 * 1024;

    /** Whether the bytes form a document of the accepted shape within maximumDocumentBytes. With
        numbersFitAFloat, numbers in attribute values must also lie within a float's range (for readers that
        convert them to float as they are). */
    bool isAcceptable (const char* data, std::size_t size, bool numbersFitAFloat = false);

    /** The document's root element, or nullptr when isAcceptable refuses the bytes or JUCE finds no element. */
    std::unique_ptr<juce::XmlElement> parse (const char* data, std::size_t size, bool numbersFitAFloat = false);

    /** The file's root element, or nullptr when it is missing, larger than maximumBytes or refused. */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maximumBytes);

    /** The root element of a host state block as AudioProcessor::copyXmlToBinary writes it (a magic number,
        the text's length, the text and a zero byte), or nullptr for anything else. Its parameter values are
        converted to float as they are, so their numbers must fit one. */
    std::unique_ptr<juce::XmlElement> parseHostState (const void* data, int sizeInBytes);
} // namespace MVW::XmlText
