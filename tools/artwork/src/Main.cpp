// sva-artwork OUTPUT_DIR FONT_DIR
// Draws every picture of the editor and writes it as a lossless PNG into OUTPUT_DIR; generate.sh turns
// them into the shipped formats (palette PNG, baseline JPEG) and checks sizes and formats.
#include "Artwork.h"

#include <functional>
#include <iostream>

namespace
{

// Writes the image as PNG and returns false if the stream cannot be opened or the encoder fails.
// JUCE's FileOutputStream writes onto the end of an existing file, so deleting it first makes each
// run replace the picture instead of appending to it.
bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (! out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

} // namespace

int main (int argc, char* argv[])
{
    using namespace sva::artwork;

    // Exit codes: 2 for wrong usage, 1 for any failure while running, 0 once every picture is
    // written.
    if (argc != 3)
    {
        std::cerr << "usage: sva-artwork OUTPUT_DIR FONT_DIR\n";
        return 2;
    }

    // Both arguments are resolved against the working directory, so relative paths work and
    // absolute ones are used as given.
    const juce::File outputDir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File fontDir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    if (! outputDir.createDirectory())
    {
        std::cerr << "cannot create " << outputDir.getFullPathName() << "\n";
        return 1;
    }

    Fonts fonts;

    // Fonts load once, before any picture is drawn. A non-empty message means failure and is
    // printed before stopping.
    if (const auto error = fonts.load (fontDir); error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }

    struct Job
    {
        const char* fileName;
        std::function<juce::Image()> render;
    };

    // Pictures are drawn and written in this order, one file each. Lambdas that need the fonts
    // capture them by reference, which holds because fonts lives until main returns.
    const Job jobs[] = {
        { "knob_filmstrip.png", [] { return renderKnobFilmstrip(); } },
        { "button.png", [] { return renderBypassButton (false); } },
        { "button_down.png", [] { return renderBypassButton (true); } },
        { "background_green.png", [&] { return renderPanel (PanelStyle::green, fonts); } },
        { "background_blue.png", [&] { return renderPanel (PanelStyle::blue, fonts); } },
        { "screen.png", [&] { return renderScreen (fonts); } },
        { "logo.png", [&] { return renderLogo (fonts); } },
        { "menu_button.png", [] { return renderMenuButton (false); } },
        { "menu_button_down.png", [] { return renderMenuButton (true); } },
    };

    for (const auto& job : jobs)
    {
        const auto file = outputDir.getChildFile (job.fileName);

        // The first failed write stops the run, and the files already written stay in place.
        if (! writePng (job.render(), file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        std::cout << "drew " << job.fileName << "\n";
    }

    return 0;
}
