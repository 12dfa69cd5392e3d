// The editor's settings file, checked and then read the way the editor reads it.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "plugin/editor/WrappedSVAEditor.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/bounded_text/SettingsFileCheck.h"

#include <cmath>

int svaFuzzSettings (const std::uint8_t* data, std::size_t size)
{
    using namespace MVW;

    static const auto options = []
    {
        sva::fuzz::prepareJuce();
        const auto folder = sva::fuzz::scratchFolder().getChildFile ("settings");
        folder.createDirectory();
        sva::fuzz::setEnvironment (WrappedSVAEditor::settingsFolderVariable, folder.getFullPathName().toRawUTF8());

        auto made = WrappedSVAEditor::settingsOptions();
        made.commonToAllUsers = true;
        made.doNotSave = true;
        return made;
    }();

    // (No bytes at all leave no file.)
    const auto file = options.getDefaultFile();
    if (! file.replaceWithData (data, size))
        return 0;

    juce::MemoryBlock before;
    const bool existed = file.loadFileAsData (before);

    // The check only reads: a refused file stays as it is, and only an accepted one reaches the framework.
    const bool accepted = SettingsFileCheck::canBeRead (options);
    SVA_FUZZ_REQUIRE (accepted == (size == 0 || SettingsFileCheck::isAcceptable (data, size)));

    juce::MemoryBlock after;
    // (MemoryBlock's comparison hands a null pointer to memcmp when both are empty.)
    SVA_FUZZ_REQUIRE (file.loadFileAsData (after) == existed && after.getSize() == before.getSize()
                      && (before.isEmpty() || after == before));

    if (accepted)
    {
        juce::PropertiesFile properties (options);
        const auto stored = properties.containsKey (WrappedSVAEditor::scaleKey)
                                ? BoundedText::readNumber (properties.getValue (WrappedSVAEditor::scaleKey)) : 1.0;
        const auto scale = WrappedSVAEditor::usableScale (stored);
        SVA_FUZZ_REQUIRE (scale >= WrappedSVAEditor::minimumScale && scale <= WrappedSVAEditor::maximumScale);
    }
    return 0;
}
