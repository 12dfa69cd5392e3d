#include "modules/bounded_text/SettingsFileCheck.h"
#include "modules/bounded_text/XmlText.h"
#include "platform/BoundedFile.h"
#include "platform/TextEncoding.h"

#include <cstring>

namespace MVW::SettingsFileCheck
{

namespace
{
    constexpr char binaryMagic[] = { 'P', 'R', 'O', 'P' };
    constexpr char compressedMagic[] = { 'P', 'R', 'O', 'Z' };

    bool startsWith (const char* bytes, std::size_t size, const char (&magic)[4])
    {
        return size >= 4 && std::memcmp (bytes, magic, 4) == 0;
    }

    /** One zero-terminated UTF-8 string at pos; pos moves past its zero byte. */
    bool readString (const char* bytes, std::size_t size, std::size_t& pos, juce::String* out)
    {
        const auto* zero = static_cast<const char*> (std::memchr (bytes + pos, 0, size - pos));
        if (zero == nullptr)
            return false;

        const auto length = static_cast<std::size_t> (zero - (bytes + pos));
        if (! sva::platform::isValidUtf8 (bytes + pos, length))
            return false;

        if (out != nullptr)
            *out = juce::String::fromUTF8 (bytes + pos, static_cast<int> (length));
        pos += length + 1;
        return true;
    }

    /** A count, then that many key/value string pairs, and nothing after them. */
    bool isAcceptableEntries (const char* bytes, std::size_t size)
    {
        if (size < 4)
            return false;

        const auto count = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes));
        // Every pair needs at least three bytes (a key's character and two zero bytes).
        if (count < 0 || static_cast<std::size_t> (count) > (size - 4) / 3)
            return false;

        std::size_t pos = 4;
        for (juce::int32 i = 0; i < count; ++i)
        {
            juce::String key, value;
            if (! readString (bytes, size, pos, &key) || key.isEmpty() || ! readString (bytes, size, pos, &value))
                return false;
        }

        return pos == size;
    }

    bool isAcceptableCompressed (const char* bytes, std::size_t size)
    {
        juce::MemoryInputStream compressed (bytes, size, false);
        juce::GZIPDecompressorInputStream gzip (compressed);

        // Read one byte more than allowed, so that an oversized content is noticed without being held.
        juce::MemoryBlock content;
        content.setSize (maximumFileBytes + 1);
        std::size_t total = 0;
        while (total < content.getSize())
        {
            const auto got = gzip.read (static_cast<char*> (content.getData()) + total, static_cast<int> (content.getSize() - total));
            if (got <= 0)
                break;
            total += static_cast<std::size_t> (got);
        }

        return total <= maximumFileBytes && isAcceptableEntries (static_cast<const char*> (content.getData()), total);
    }

    bool isAcceptableXml (const char* bytes, std::size_t size)
    {
        const auto xml = XmlText::parse (bytes, size);
        return xml != nullptr && xml->hasTagName ("PROPERTIES");
    }

    /** Whether the file may go to the framework's reader: absent, or a regular file that isAcceptable takes. */
    bool isReadable (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        if (! file.exists() && ! sva::platform::existsAsOtherThanRegularFile (path))
            return true;

        // An empty file holds nothing to keep, and the framework reads it as no settings.
        std::string bytes;
        return sva::platform::readRegularFile (path, maximumFileBytes, bytes)
               && (bytes.empty() || isAcceptable (bytes.data(), bytes.size()));
    }
} // namespace

bool isAcceptable (const void* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size > maximumFileBytes)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    if (startsWith (bytes, size, binaryMagic))
        return isAcceptableEntries (bytes + 4, size - 4);
    if (startsWith (bytes, size, compressedMagic))
        return isAcceptableCompressed (bytes + 4, size - 4);

    return isAcceptableXml (bytes, size);
}

bool canBeRead (const juce::PropertiesFile::Options& options, juce::File* refusedFile)
{
    // The framework opens both files, whichever it then uses.
    for (const bool common : { false, true })
    {
        auto opened = options;
        opened.commonToAllUsers = common;
        const auto file = opened.getDefaultFile();
        if (! isReadable (file))
        {
            if (refusedFile != nullptr)
                *refusedFile = file;
            return false;
        }
    }
    return true;
}

} // namespace MVW::SettingsFileCheck
