// The user's folder settings: $HOME, $XDG_DOCUMENTS_DIR and the user-dirs.dirs file, as the preset manager
// turns them into its base folder. Input: HOME's value, a line break, XDG_DOCUMENTS_DIR's value (none when
// empty), a line break, then the file's bytes.
#include "tests/fuzz/FuzzEntries.h"
#include "tests/fuzz/FuzzSupport.h"
#include "plugin/presets/PresetManager.h"
#include "platform/Folders.h"
#include "platform/TextEncoding.h"

#include <optional>
#include <string>

#if ! defined (_WIN32)
namespace
{
    std::optional<std::string> currentValue (const char* name)
    {
        if (const char* value = std::getenv (name))
            return std::string (value);
        return std::nullopt;
    }

    /** Sets the variables for one run and puts the previous values back afterwards. */
    struct ScopedVariable
    {
        ScopedVariable (const char* nameToUse, const std::optional<std::string>& value)
            : name (nameToUse), previous (currentValue (nameToUse))
        {
            sva::fuzz::setEnvironment (name, value.has_value() ? value->c_str() : nullptr);
        }

        ~ScopedVariable() { sva::fuzz::setEnvironment (name, previous.has_value() ? previous->c_str() : nullptr); }

        const char* name;
        std::optional<std::string> previous;
    };

    std::string nextLine (const std::string& text, std::size_t& pos)
    {
        const auto end = text.find ('\n', pos);
        const auto line = text.substr (pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        return line;
    }

    // An environment value ends at its first zero byte.
    std::string asVariable (const std::string& text)
    {
        return text.substr (0, text.find ('\0'));
    }
} // namespace
#endif

int svaFuzzFolders (const std::uint8_t* data, std::size_t size)
{
#if defined (_WIN32)
    // The shell's folders on Windows come from the system, not from text the user edits.
    (void) data;
    (void) size;
#else
    const std::string input (reinterpret_cast<const char*> (data), size);
    std::size_t pos = 0;
    const auto home = asVariable (nextLine (input, pos));
    const auto documents = asVariable (nextLine (input, pos));
    const auto file = input.substr (pos);

    static const auto configFolder = []
    {
        auto folder = sva::fuzz::scratchFolder().getChildFile ("config");
        folder.createDirectory();
        return folder;
    }();

    if (! configFolder.getChildFile ("user-dirs.dirs").replaceWithData (file.data(), file.size()))
        return 0;

    const ScopedVariable homeVariable ("HOME", home);
    const ScopedVariable configVariable ("XDG_CONFIG_HOME", configFolder.getFullPathName().toStdString());
    const ScopedVariable documentsVariable ("XDG_DOCUMENTS_DIR",
                                           documents.empty() ? std::nullopt : std::optional<std::string> (documents));

    const auto documentsFolder = sva::platform::documentsFolder();
    const auto homeFolder = sva::platform::homeFolder();

    // Only UTF-8 text leaves the platform layer; anything else was treated as absent.
    SVA_FUZZ_REQUIRE (sva::platform::isValidUtf8 (documentsFolder));
    SVA_FUZZ_REQUIRE (sva::platform::isValidUtf8 (homeFolder));

    const auto base = Service::PresetManager::baseFolderFrom (documentsFolder, homeFolder);
    if (base != juce::File())
    {
        const auto presets = base.getChildFile ("Morvanewerk").getChildFile ("Sollvara").getChildFile ("Presets");
        SVA_FUZZ_REQUIRE (presets.getFullPathName().isNotEmpty());
    }
#endif
    return 0;
}
