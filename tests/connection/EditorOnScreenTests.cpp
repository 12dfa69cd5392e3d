// What a Windows user sees of the connection road: the editor's window on screen, read back from the window
// system, against what the editor paints at that moment. Runs under Wine on the test run's virtual X server.
#include "tests/connection/ConnectionFixture.h"
#include "plugin/editor/WrappedSVAEditor.h"

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cmath>
#include <vector>

using namespace sva::test;

namespace
{
    /** An opaque top-level window around the editor, as a host or the standalone gives it (a component that
        is not opaque would get a layered window, which the window system composes off its own surface). */
    struct EditorWindow : juce::Component
    {
        explicit EditorWindow (juce::Component& content)
        {
            setOpaque (true);
            addAndMakeVisible (content);
            setSize (content.getWidth(), content.getHeight());
            setTopLeftPosition (40, 40);
            addToDesktop (0);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    /** The pixels the window system holds for the editor's window now (its client area), as an RGB image. */
    juce::Image captureWindow (juce::Component& component)
    {
        auto* peer = component.getPeer();
        if (peer == nullptr)
            return {};

        const auto window = static_cast<HWND> (peer->getNativeHandle());
        RECT client {};
        GetClientRect (window, &client);
        const int width = client.right - client.left, height = client.bottom - client.top;
        if (width <= 0 || height <= 0)
            return {};

        HDC windowDc = GetDC (window);
        HDC memoryDc = CreateCompatibleDC (windowDc);
        HBITMAP bitmap = CreateCompatibleBitmap (windowDc, width, height);
        const auto previous = SelectObject (memoryDc, bitmap);
        BitBlt (memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
        SelectObject (memoryDc, previous);

        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof (info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;

        std::vector<std::uint8_t> pixels (static_cast<std::size_t> (width) * static_cast<std::size_t> (height) * 4);
        const int rows = GetDIBits (memoryDc, bitmap, 0, static_cast<UINT> (height), pixels.data(), &info, DIB_RGB_COLORS);

        DeleteObject (bitmap);
        DeleteDC (memoryDc);
        ReleaseDC (window, windowDc);

        if (rows != height)
            return {};

        juce::Image image (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto* p = &pixels[(static_cast<std::size_t> (y) * static_cast<std::size_t> (width) + static_cast<std::size_t> (x)) * 4];
                image.setPixelAt (x, y, juce::Colour (p[2], p[1], p[0]));
            }
        return image;
    }

    /** The mean difference per colour channel (0..255) over an area of both images. */
    double meanDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        area = area.getIntersection (a.getBounds()).getIntersection (b.getBounds());
        if (area.isEmpty())
            return 255.0;

        double total = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                total += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                       + std::abs (p.getBlue() - q.getBlue());
            }
        return total / (3.0 * area.getWidth() * area.getHeight());
    }

    /** The smallest rectangle holding every pixel that differs between two paints. */
    juce::Rectangle<int> changedArea (const juce::Image& before, const juce::Image& after)
    {
        juce::Rectangle<int> area;
        const auto bounds = before.getBounds().getIntersection (after.getBounds());
        for (int y = 0; y < bounds.getHeight(); ++y)
            for (int x = 0; x < bounds.getWidth(); ++x)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
        return area;
    }

    /** What the editor paints now, at the window's size. */
    juce::Image paintedNow (juce::Component& editor)
    {
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::RGB);
    }

    // Rounding of the window system's copy of a paint; a stale banner or knob differs by tens.
    constexpr double sameAsPainted = 1.0;

    /** Pumps the message loop until the window shows, in the area, what the editor paints now. */
    bool screenShowsPaint (juce::Component& editor, juce::Rectangle<int> area, int timeoutMs, double& lastDifference)
    {
        return MessageThread::pumpUntil ([&] {
            lastDifference = meanDifference (captureWindow (editor), paintedNow (editor), area);
            return lastDifference <= sameAsPainted;
        }, timeoutMs);
    }
} // namespace

TEST_F (ConnectionFixture, TheWindowOnScreenShowsTheBoundUnitAndFollowsItsKnobs)
{
    SVA_CONNECTION_REQUIRES_UNIT();
    MVW::PluginProcessor processor;
    auto& state = processor.apvts.state;

    auto editor = std::make_unique<WrappedSVAEditor> (processor);
    auto window = std::make_unique<EditorWindow> (*editor);

    // The window's first paint: the search, with the controls dimmed.
    double difference = 0.0;
    ASSERT_TRUE (screenShowsPaint (*editor, editor->getLocalBounds(), 10000, difference)) << "mean difference " << difference;
    const auto searchingPaint = paintedNow (*editor);

    // The unit appears only now, so that the first paint is the search's.
    auto* unit = startUnit (2, "SVSCREEN01");
    ASSERT_NE (unit, nullptr);

    ASSERT_TRUE (waitUntilBoundTo (processor, "10.77.1.2"));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return static_cast<bool> (state.getProperty (UDP_CONNECTED)); }, 10000));
    MessageThread::pumpFor (300);

    // Bound: the banner has gone and the controls are bright, on screen as in the editor's paint.
    const auto boundPaint = paintedNow (*editor);
    const auto bannerArea = changedArea (searchingPaint, boundPaint);
    ASSERT_FALSE (bannerArea.isEmpty()) << "binding changed nothing the editor paints";
    EXPECT_TRUE (screenShowsPaint (*editor, bannerArea, 3000, difference))
        << "the window still shows the search; mean difference " << difference << " in " << bannerArea.toString();

    // A knob turned on the unit's panel turns on screen too.
    ASSERT_TRUE (unit->sendLine ("turn 3 200"));
    ASSERT_TRUE (MessageThread::pumpUntil ([&] { return plainValue (processor, "3") == 200.0f; }, 5000));
    MessageThread::pumpFor (300);

    const auto knobArea = changedArea (boundPaint, paintedNow (*editor));
    ASSERT_FALSE (knobArea.isEmpty()) << "the turned knob changed nothing the editor paints";
    EXPECT_TRUE (screenShowsPaint (*editor, knobArea, 3000, difference))
        << "the turned knob did not reach the screen; mean difference " << difference << " in " << knobArea.toString();

    window.reset();
    editor.reset();
    MessageThread::pumpFor (50);
}
