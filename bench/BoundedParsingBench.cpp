// How long the checks of outside text and the framework's readers behind them take on inputs at the size
// caps: the time a host, a preset load or a report can cost the thread that reads it.
#include "bench/BenchSupport.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/bounded_text/SettingsFileCheck.h"
#include "modules/bounded_text/XmlText.h"

#include <chrono>
#include <functional>
#include <string>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Times each run of the work on its own, in milliseconds, then prints median, p99, max and
    // mean. With 5 runs p99 picks index min(4, 4) and so equals max.
    void measure (const char* label, int runs, const std::function<void()>& work)
    {
        std::vector<double> times;
        for (int i = 0; i < runs; ++i)
        {
            const auto start = Clock::now();
            work();
            times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());
        }
        sva::bench::printSummary (label, sva::bench::summarise (times), "ms");
    }

    /** A document of about the given size made of elements like the state's parameter nodes. */
    std::string stateLikeDocument (std::size_t size)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SVA>";
        // Stops while 64 bytes remain below the size. One element is under 64 bytes, so the
        // document, closing tag included, stays just under the size. The ids cycle through 0 to 8.
        for (int i = 0; text.size() + 64 < size; ++i)
            text += "<PARAM id=\"" + std::to_string (i % 9) + "\" value=\"127.50000000000001\"/>";
        return text + "</SVA>";
    }

    /** Elements with the most attributes the reader accepts, up to about the given size. */
    std::string manyAttributesDocument (std::size_t size)
    {
        std::string element = "<X";
        // One element holds 256 attributes, a0 to a255, and the same element is repeated to fill
        // the document.
        for (int i = 0; i < 256; ++i)
            element += " a" + std::to_string (i) + "=\"1\"";
        element += "/>";

        std::string text = "<SVA>";
        // The 8 spare bytes cover the 6-byte closing tag, so the document stays under the size.
        while (text.size() + element.size() + 8 < size)
            text += element;
        return text + "</SVA>";
    }

    std::string settingsWithManyValues (std::size_t size)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>";
        // Names key0, key1 and so on are all distinct, so the framework stores every value it
        // reads.
        for (int i = 0; text.size() + 80 < size; ++i)
            text += "<VALUE name=\"key" + std::to_string (i) + "\" val=\"1.5\"/>";
        return text + "</PROPERTIES>";
    }

    void run()
    {
        const auto cap = MVW::XmlText::maximumDocumentBytes;

        const auto state = stateLikeDocument (cap);
        // The result is thrown away: only the time the check takes counts.
        measure ("4 MB state-like document: check only", 5, [&] { MVW::XmlText::isAcceptable (state.data(), state.size()); });
        measure ("4 MB state-like document: check + parse + tree", 3, [&]
        {
            // The tree is built only when parse returns a document.
            if (const auto xml = MVW::XmlText::parse (state.data(), state.size()))
                (void) juce::ValueTree::fromXml (*xml);
        });

        auto refused = state;
        // A lone 0xF0 after the closing tag is a UTF-8 lead byte with no continuation bytes, so
        // the whole valid document comes before the byte that gets it refused.
        refused.push_back ('\xf0');
        measure ("4 MB document refused at its last byte", 5, [&] { MVW::XmlText::parse (refused.data(), refused.size()); });

        const auto attributes = manyAttributesDocument (cap);
        measure ("4 MB of 256-attribute elements: parse + tree", 3, [&]
        {
            if (const auto xml = MVW::XmlText::parse (attributes.data(), attributes.size()))
                (void) juce::ValueTree::fromXml (*xml);
        });

        const auto settings = settingsWithManyValues (MVW::SettingsFileCheck::maximumFileBytes);
        // Each run writes a new temporary file, checks the text in memory and lets the framework
        // read the file only when that check accepts the text. The file is deleted at the end of
        // each run.
        measure ("64 KB settings file: check + framework read", 3, [&]
        {
            const auto file = juce::File::createTempFile ("settings");
            file.replaceWithData (settings.data(), settings.size());
            if (MVW::SettingsFileCheck::isAcceptable (settings.data(), settings.size()))
            {
                juce::PropertiesFile::Options options;
                juce::PropertiesFile properties (file, options);
                (void) properties.getDoubleValue ("key1", 0.0);
            }
            file.deleteFile();
        });

        juce::String deep;
        // 32000 opening brackets and no closing ones, so the nesting only ever deepens.
        for (int i = 0; i < 32000; ++i)
            deep << "[";
        measure ("32000 nested brackets (one datagram): refused", 20, [&] { juce::var v; MVW::BoundedText::parseReport (deep, v); });

        juce::String numbers ("{\"knobs\": [");
        // Five-number entries are appended until the text is within 32 characters of 64 KB. The
        // final entry and the closing brackets keep the JSON well formed.
        while (numbers.length() < 64 * 1024 - 32)
            numbers << "[127.5, 0, 255, 0, 1], ";
        numbers << "[0, 0, 0, 0, 0]]}";
        measure ("64 KB report of knob entries: check + parse", 20, [&] { juce::var v; MVW::BoundedText::parseReport (numbers, v); });
    }
} // namespace

int main()
{
    // Isolation comes first, so no measured step can reach the real network or the user's folders.
    sva::bench::isolateAndInitialise();
    run();
    sva::bench::shutdown();
    return 0;
}
