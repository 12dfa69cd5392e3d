/*
 * Keeps one process-wide list of pictures made from sources, keyed by the source's pixel data, the
 * kind and the size. Each entry holds the source picture but only a raw pointer to the made
 * picture's pixel data, and listens to that data. get looks the list up under the lock and calls
 * the maker only on a miss. Deleting a made picture's pixel data removes its entries.
 */
#include "plugin/editor/ReducedPictureCache.h"

#include <mutex>
#include <vector>

namespace MVW
{

namespace
{
    class Entries : private juce::ImagePixelData::Listener
    {
    public:
        // Sources match by pixel-data identity, not by content; a made picture whose reference
        // count has fallen to zero is never handed out again.
        juce::Image find (const juce::Image& source, ReducedPictureCache::Kind kind, int width, int height)
        {
            const std::lock_guard<std::mutex> guard (lock);
            for (const auto& entry : entries)
                if (entry.source.getPixelData() == source.getPixelData() && entry.kind == kind
                    && entry.width == width && entry.height == height && entry.made->getReferenceCount() > 0)
                    return juce::Image (entry.made);
            return {};
        }

        void add (const juce::Image& source, ReducedPictureCache::Kind kind, int width, int height, const juce::Image& made)
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Listening before storing ensures the made data's deletion reaches
            // imageDataBeingDeleted and removes this entry.
            made.getPixelData()->listeners.add (this);
            entries.push_back ({ source, kind, width, height, made.getPixelData() });
        }

        int size()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return (int) entries.size();
        }

    private:
        struct Entry
        {
            juce::Image source;
            ReducedPictureCache::Kind kind;
            int width, height;
            // Deliberately not an Image: a pointer adds no reference, so the cache never keeps a
            // made picture alive.
            juce::ImagePixelData* made;
        };

        void imageDataChanged (juce::ImagePixelData*) override {}

        void imageDataBeingDeleted (juce::ImagePixelData* made) override
        {
            std::vector<juce::Image> released;
            {
                const std::lock_guard<std::mutex> guard (lock);
                for (auto it = entries.begin(); it != entries.end();)
                {
                    if (it->made == made)
                    {
                        released.push_back (std::move (it->source));
                        it = entries.erase (it);
                    }
                    else
                    {
                        ++it;
                    }
                }
            }
            // The sources go here, outside the lock: letting one go may let its own pixels go.
        }

        std::mutex lock;
        std::vector<Entry> entries;
    };

    Entries& entries()
    {
        // Never deleted: a made picture that some holder keeps to the end of the process still tells it it goes.
        static auto* instance = new Entries();
        return *instance;
    }
} // namespace

juce::Image ReducedPictureCache::get (const juce::Image& source, Kind kind, int width, int height, const Maker& make)
{
    if (auto held = entries().find (source, kind, width, height); held.isValid())
        return held;

    // Runs outside the lock; an invalid result is returned but never stored, so the next call
    // tries again.
    auto made = make();
    if (made.isValid())
        entries().add (source, kind, width, height, made);
    return made;
}

int ReducedPictureCache::numHeld()
{
    return entries().size();
}

} // namespace MVW
