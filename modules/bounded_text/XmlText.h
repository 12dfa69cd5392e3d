#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

/** The XML of preset files, host states and the editor-settings file, read with bounded cost.

    JUCE's XML reader trusts its input: it walks malformed UTF-8 past the end of its buffer, recurses once
    per nesting level, expands DTD entities without bound and turns broken character references into
    characters that no string may hold. So a document goes to it only after one pass without recursion has
    found it within the bounds (size, nesting depth, attributes per element) and of the grammar that reader
    itself follows: an optional byte order mark, declaration, comments and processing instructions, elements
    with quoted attributes in any order, text, CDATA sections, the five named entities (in any letter case,
    as the reader takes them) and character references to any Unicode scalar value, control characters
    included. Values are never judged: whatever text the state tree can hold is read back as it was written.
    Reading ends where the reader ends, at the root element's end tag or at the first zero byte; what
    follows is ignored as it always was. */
namespace MVW::XmlText
{
    /** Deeper than anything written here (state: root, parameter, its override record; settings: root,
        value, an XML value's own elements). */
    constexpr int maximumDepth = 16;

    /** A preset or a settings file is a few kilobytes; reading and checking stays quick within this. */
    constexpr std::size_t maximumDocumentBytes = 4 * 1024 * 1024;

    /** A host state holds whatever a preset brought into the state tree (whose writer may spell one character
        of a value as up to ten bytes) besides the unit's reports and lists, so it gets more room than a
        preset file. */
    constexpr std::size_t maximumHostStateBytes = 64 * 1024 * 1024;

    /** The state's root carries a few dozen properties; each attribute is later looked up among the element's
        others, so their number bounds the time a document takes beyond its size. */
    constexpr int maximumAttributesPerElement = 256;

    /** Why a document was refused. The first group JUCE's reader refuses too; each of the second group
        names a document it would read, but not within the bounds or not as written. */
    enum class Verdict
    {
        accepted,

        // Refused by the framework's reader as well.
        empty,                 ///< nothing but blanks, comments and processing instructions
        noRootElement,         ///< text where the root element should start
        unterminated,          ///< a comment, instruction, CDATA section or element that never ends
        malformedTag,          ///< a character that can start no name or attribute, a missing '='

        // Read by the framework's reader, but refused here.
        tooLarge,              ///< more bytes than the reader's cap
        notUtf8,               ///< the reader would walk past the end of malformed UTF-8
        doctype,               ///< DTDs: their entities are expanded without bound (and may name files)
        unknownEntity,         ///< an entity of a DTD: the reader puts its bare name in its place
        badCharacterReference, ///< a reference to no Unicode scalar value, which no string can hold
        mismatchedEndTag,      ///< the reader takes any end tag as the end of the open element
        unquotedValue,         ///< the reader drops the rest of the element after an unquoted value
        startTagNeverClosed,   ///< a start tag runs to the end: the reader keeps what it saw
        endTagNeverClosed,     ///< an end tag runs to the end: the reader closes every element there
        nonAsciiName,          ///< which non-ASCII letters a name may hold depends on the host's locale
        instructionBeforeText, ///< a processing instruction followed by text inside an element: the reader
                               ///< never finishes
        repeatedAttribute,     ///< one attribute twice in an element: the reader keeps both, its writer one
        tooDeep,               ///< nested deeper than maximumDepth
        tooManyAttributes      ///< more than maximumAttributesPerElement attributes on one element
    };

    /** Whether the framework's reader refuses documents with this verdict as well. */
    bool readerRefusesToo (Verdict verdict);

    /** The verdict on a document of at most maximumBytes (zero bytes and all after them excluded). */
    Verdict check (const char* data, std::size_t size, std::size_t maximumBytes = maximumDocumentBytes);

    bool isAcceptable (const char* data, std::size_t size, std::size_t maximumBytes = maximumDocumentBytes);

    /** The document's root element, or nullptr when check refuses the bytes or JUCE finds no element. */
    std::unique_ptr<juce::XmlElement> parse (const char* data, std::size_t size, std::size_t maximumBytes = maximumDocumentBytes);

    /** The document a file's bytes hold, as UTF-8: the bytes themselves, or, after a UTF-16 byte order mark
        (either order), that text up to its first zero unit. Nothing for UTF-16 with an unpaired surrogate. */
    std::optional<std::string> documentOfFile (const std::string& bytes);

    /** The regular file's root element, or nullptr when it is missing, no regular file, larger than
        maximumBytes or refused. A file in UTF-16 is read as its text (documentOfFile). */
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, std::size_t maximumBytes);

    /** The root element of a host state block as AudioProcessor::copyXmlToBinary writes it (a magic number,
        the text's length, the text and a zero byte), or nullptr for anything else. As the framework reads
        it: the text taken is the shorter of the length field and the data that follows, up to a zero byte. */
    std::unique_ptr<juce::XmlElement> parseHostState (const void* data, int sizeInBytes);
} // namespace MVW::XmlText
