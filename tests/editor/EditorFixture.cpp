/*
 * Gives each editor test a fresh processor and a private settings folder, and helpers that set the
 * processor's state tree as the finder and receiver would, read and write the stored scale, and
 * compare rendered images. SetUp redirects the settings folder, replaces the work-area source and
 * registers the wrapper before the processor exists. TearDown closes the window before destroying
 * the processor it belongs to, then removes the folder and restores the work-area source.
 */
#include "tests/editor/EditorFixture.h"

#include "tests/support/TestEnvironment.h"

namespace sva::test
{

void EditorFixture::SetUp()
{
    // getNonexistentChildFile picks a name not yet taken, so no two tests share a folder.
    settingsFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getNonexistentChildFile ("sva-editor-settings", {}, false);
    ASSERT_TRUE (settingsFolder.createDirectory());
    // Set before the processor or any editor is built, so that their settings file resolves into
    // this folder.
    setEnvironment (WrappedSVAEditor::settingsFolderVariable, settingsFolder.getFullPathName().toRawUTF8());

    // These checks are about the stored scale: no screen limits the window, whatever display the process
    // has (the desktop fixture puts the real screen back).
    WrappedSVAEditor::workAreaSource = [] { return juce::Rectangle<int>(); };

    // Registered before the processor is made, so that its createEditor hands out the wrapper that
    // openWindow expects.
    WrappedSVAEditor::registerAsProcessorsEditor();
    processor = std::make_unique<MVW::PluginProcessor>();
}

void EditorFixture::TearDown()
{
    // The editor goes before the processor; the pump then runs messages it posted while closing,
    // while the processor still exists.
    closeWindow();
    MessageThread::pumpFor (10);
    processor.reset();
    settingsFolder.deleteRecursively();
    WrappedSVAEditor::workAreaSource = [] { return WrappedSVAEditor::openingWorkArea(); };
}

WrappedSVAEditor& EditorFixture::openWindow()
{
    // createEditor runs before reset, so a new editor is built while any previous window still
    // exists; the old one is deleted after.
    window.reset (processor->createEditor());
    auto* wrapped = dynamic_cast<WrappedSVAEditor*> (window.get());
    EXPECT_NE (wrapped, nullptr) << "createEditor must hand out the scaled editor window";
    return *wrapped;
}

void EditorFixture::closeWindow()
{
    window.reset();
}

void EditorFixture::bindTo (const juce::String& address)
{
    state().setProperty (DEVICE_IP, address, nullptr);
    state().setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
}

void EditorFixture::reportsArrive (bool arriving, const juce::String& reason)
{
    // The bound address is swapped for one matching no unit while the two properties change, so
    // the probe the processor starts on the change concerns a binding that is not current, and is
    // then put back.
    const auto bound = processor->currentIp;
    processor->currentIp = "sva-test-not-the-bound-unit";
    // The reason is written before UDP_CONNECTED, so that anything reacting to the flag already
    // finds the matching reason; an empty reason takes the default text for the direction.
    state().setProperty (UDP_CONNECTION_REASON, reason.isNotEmpty() ? reason : (arriving ? "Receiving data" : "Heartbeat timeout"), nullptr);
    state().setProperty (UDP_CONNECTED, arriving, nullptr);
    processor->currentIp = bound;
}

void EditorFixture::bindLive (const juce::String& address)
{
    bindTo (address);
    reportsArrive();
}

void EditorFixture::listUnits (const juce::StringArray& addresses, const juce::StringArray& serials)
{
    auto list = state().getOrCreateChildWithName (DEVICE_IP_LIST, nullptr);
    // Cleared first so the list holds only the given units; a serials array shorter than addresses
    // gives empty serials for the rest.
    list.removeAllChildren (nullptr);

    for (int i = 0; i < addresses.size(); ++i)
    {
        juce::ValueTree entry (DEVICE_IP);
        entry.setProperty (DEVICE_IP, addresses[i], nullptr);
        entry.setProperty (SERIAL, serials[i], nullptr);
        list.appendChild (entry, nullptr);
    }
}

void EditorFixture::setParameter (const juce::String& id, float value)
{
    processor->apvts.getParameter (id)->setValueNotifyingHost (value);
}

float EditorFixture::normalisedValue (const juce::String& id)
{
    return processor->apvts.getParameter (id)->getValue();
}

void EditorFixture::storeScaleText (const juce::String& text)
{
    // Uses the same options as the editor, so the file lands where the editor reads it.
    juce::PropertiesFile file (WrappedSVAEditor::settingsOptions());
    file.setValue (WrappedSVAEditor::scaleKey, text);
    ASSERT_TRUE (file.save());
    ASSERT_TRUE (settingsFile().existsAsFile()) << settingsFile().getFullPathName();
}

juce::String EditorFixture::scaleOnDisk() const
{
    // Looks for the entry named by the scale key in the settings file's XML; a missing file or key
    // gives an empty text.
    if (auto xml = juce::parseXML (settingsFile()))
        for (auto* value : xml->getChildIterator())
            if (value->getStringAttribute ("name") == WrappedSVAEditor::scaleKey)
                return value->getStringAttribute ("val");
    return {};
}

juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

double meanBrightness (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += pixels.getPixelColour (x, y).getPerceivedBrightness();
    // jmax keeps an empty image from dividing by zero and gives 0 for it; a 2x2 image with
    // brightnesses 0, 0, 1, 1 gives 0.5.
    return sum / juce::jmax (1.0, (double) image.getWidth() * image.getHeight());
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Sizes are compared first, so the pixel loop never reads past the smaller image.
    if (a.getBounds() != b.getBounds())
        return false;

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
                return false;
    return true;
}

} // namespace sva::test
