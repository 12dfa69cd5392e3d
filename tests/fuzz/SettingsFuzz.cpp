// The editor's settings file, checked and then read the way the editor reads it.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "plugin/editor/WrappedSVAEditor.h"
#include "plugin/shared/SettingsFileCheck.h"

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

    const auto file = options.getDefaultFile();
    if (! file.replaceWithData (data, size))
        return 0;

    // A damaged file goes before the framework's reader sees it; a sound one stays.
    SettingsFileCheck::removeDamagedFiles (options);
    const bool accepted = SettingsFileCheck::isAcceptable (data, size);
    SVA_FUZZ_REQUIRE (file.existsAsFile() == accepted);

    if (accepted)
    {
        juce::PropertiesFile properties (options);
        const auto scale = WrappedSVAEditor::usableScale (properties.getDoubleValue (WrappedSVAEditor::scaleKey, 1.0));
        SVA_FUZZ_REQUIRE (scale >= WrappedSVAEditor::minimumScale && scale <= WrappedSVAEditor::maximumScale);
    }
    return 0;
}
