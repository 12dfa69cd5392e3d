#include "plugin/presets/PresetManager.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/vocabulary/Identifiers.h"
#include "plugin/shared/SettingsProperties.h"
#include "modules/bounded_text/XmlText.h"
#include "platform/BoundedFile.h"
#include "platform/Folders.h"
#include "modules/logging/DiagnosticLog.h"
#include "platform/TextEncoding.h"
#include "platform/Trash.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <system_error>

namespace Service
{

namespace
{
    const juce::Identifier paramType ("PARAM");
    const juce::Identifier paramIdProperty ("id");
    const juce::Identifier paramValueProperty ("value");

    // A preset is a few kilobytes; anything far larger is not one of ours, and reading it would stall the
    // message thread.
    constexpr juce::int64 maximumPresetFileSize = 4 * 1024 * 1024;

    juce::RangedAudioParameter* parameterOf (const juce::ValueTree& node, juce::AudioProcessorValueTreeState& parameterState)
    {
        if (! node.hasType (paramType))
            return nullptr;

        return parameterState.getParameter (node.getProperty (paramIdProperty).toString());
    }

    void removeChildrenOfType (juce::ValueTree& tree, const juce::Identifier& type)
    {
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild (i).hasType (type))
                tree.removeChild (i, nullptr);
    }

    // Every node of an excluded type goes, not only the first: a search adds a SERIAL_ARRAY node for each
    // unit with another serial number, and a hand-edited file may repeat any of them.
    void removeExcludedChildren (juce::ValueTree& tree)
    {
        for (const auto& type : PresetManager::excludedChildTypes())
            removeChildrenOfType (tree, type);
    }

    void removeManualOverrides (juce::ValueTree& tree)
    {
        for (auto child : tree)
            removeChildrenOfType (child, MANUAL_OVERRIDE);
    }

    void removeNonAutomatableParams (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameterState)
    {
        juce::Array<juce::ValueTree> toRemove;

        for (const auto& child : tree)
            if (auto* parameter = parameterOf (child, parameterState); parameter != nullptr && ! parameter->isAutomatable())
                toRemove.add (child);

        for (auto& child : toRemove)
            tree.removeChild (child, nullptr);
    }

    // The style is the user's choice for this machine, not part of a sound: the current node replaces
    // whatever the file says. Every node with that id goes, since the parameter state takes the last one.
    void keepCurrentNonAutomatableParams (juce::ValueTree& newTree, const juce::ValueTree& currentTree,
                                          juce::AudioProcessorValueTreeState& parameterState)
    {
        for (const auto& child : currentTree)
        {
            auto* parameter = parameterOf (child, parameterState);
            if (parameter == nullptr || parameter->isAutomatable())
                continue;

            const auto id = child.getProperty (paramIdProperty);
            for (int i = newTree.getNumChildren(); --i >= 0;)
                if (newTree.getChild (i).getProperty (paramIdProperty) == id)
                    newTree.removeChild (i, nullptr);

            newTree.appendChild (child.createCopy(), nullptr);
        }
    }

    bool hasParamNode (const juce::ValueTree& tree, const juce::var& id)
    {
        for (const auto& child : tree)
            if (child.hasType (paramType) && child.getProperty (paramIdProperty) == id)
                return true;
        return false;
    }

    // A preset that does not mention a parameter leaves it alone: the new tree gets a copy of the parameter's
    // current node, so its value and everything recorded on the node carry over. (Left to itself, the
    // parameter state would append a bare node for it at the end of the tree.)
    void addMissingAutomatableParams (juce::ValueTree& newTree, const juce::ValueTree& currentTree,
                                      juce::AudioProcessorValueTreeState& parameterState)
    {
        for (const auto& child : currentTree)
        {
            auto* parameter = parameterOf (child, parameterState);
            if (parameter != nullptr && parameter->isAutomatable() && ! hasParamNode (newTree, child.getProperty (paramIdProperty)))
                newTree.appendChild (child.createCopy(), nullptr);
        }
    }

    // A value that is not a finite number would reach the host and the unit as NaN or garbage: such a
    // parameter keeps its current value. Numbers outside the range are brought into it.
    /** A whole text that is a finite decimal number with '.' as its decimal mark, as preset files always write
        it. The host's locale plays no part: under a locale with a decimal comma, strtod would stop at the '.'. */
    bool readNumber (const std::string& text, double& number)
    {
        if (text.empty())
            return false;

        std::istringstream stream (text);
        stream.imbue (std::locale::classic());
        stream >> number;
        return ! stream.fail() && stream.peek() == std::char_traits<char>::eof() && std::isfinite (number);
    }

    void sanitiseParameterValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameterState)
    {
        for (auto child : tree)
        {
            auto* parameter = parameterOf (child, parameterState);
            if (parameter == nullptr || ! child.hasProperty (paramValueProperty))
                continue;

            double number = 0.0;
            const bool isNumber = readNumber (child.getProperty (paramValueProperty).toString().trim().toStdString(), number);
            const auto& range = parameter->getNormalisableRange();

            // The number goes back as a number, so the parameter state never reads the text itself.
            if (! isNumber)
                child.setProperty (paramValueProperty, static_cast<double> (parameter->convertFrom0to1 (parameter->getValue())), nullptr);
            else
                child.setProperty (paramValueProperty, juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), number), nullptr);
        }
    }

    // A preset brings the editor's settings as numbers within the settings pages' range, read with a
    // bounded exponent: as text they would reach the framework's unbounded reader in the settings pages and
    // travel on, unread, in every state and preset saved afterwards.
    void readSettingsAsNumbers (juce::ValueTree& tree)
    {
        using namespace MVW::SettingsProperties;
        for (const auto& property : all())
        {
            if (! tree.hasProperty (property))
                continue;

            const auto number = MVW::BoundedText::numberOf (tree.getProperty (property));
            tree.setProperty (property, std::isnan (number) ? lowest : juce::jlimit (lowest, highest, number), nullptr);
        }
    }

    /** Whether load would read the file at all: a regular file of at most a preset's size. */
    bool isLoadableFile (const juce::File& file)
    {
        return sva::platform::isRegularFileOfAtMost (file.getFullPathName().toStdString(),
                                                     static_cast<std::size_t> (maximumPresetFileSize));
    }

    // A preset writes one PARAM node per automatable parameter and nothing else below its root. Other
    // elements of a hand-edited file never reach the state, nor does anything below a PARAM node, and only
    // so many PARAM nodes do: whatever a file holds, the state stays small enough to save and restore.
    constexpr int maximumParamNodes = 1024;

    /** The element as a node with its properties (read as the framework reads them) and no children. */
    juce::ValueTree nodeWithoutChildren (const juce::XmlElement& element)
    {
        juce::XmlElement shallow (element.getTagName());
        for (int i = 0; i < element.getNumAttributes(); ++i)
            shallow.setAttribute (element.getAttributeName (i), element.getAttributeValue (i));
        return juce::ValueTree::fromXml (shallow);
    }

    juce::ValueTree presetTreeFrom (const juce::XmlElement& root)
    {
        auto tree = nodeWithoutChildren (root);

        int taken = 0;
        for (const auto* child : root.getChildWithTagNameIterator (paramType.toString()))
        {
            if (taken++ == maximumParamNodes)
                break;
            tree.appendChild (nodeWithoutChildren (*child), nullptr);
        }
        return tree;
    }

    // A name is refused when it is absolute or one of its '/'- or '\'-separated parts climbs up. Windows
    // drops trailing dots and blanks from a part, so any part of two or more dots (blanks around it
    // ignored) is refused.
    bool nameStaysInsideFolder (const juce::String& name)
    {
        if (juce::File::isAbsolutePath (name) || name.startsWithChar ('~'))
            return false;

        for (const auto& part : juce::StringArray::fromTokens (name, "/\\", {}))
            if (const auto trimmed = part.trim(); trimmed.length() >= 2 && trimmed.containsOnly ("."))
                return false;

        return true;
    }
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterState,
                              const juce::String& companyFolder,
                              const juce::String& productFolder)
    : valueTreeState (parameterState)
{
    if (const auto base = baseFolderFrom (sva::platform::documentsFolder(), sva::platform::homeFolder()); base != juce::File())
        presetsFolder = base.getChildFile (companyFolder).getChildFile (productFolder).getChildFile ("Presets");

    if (presetsFolder != juce::File() && ! presetsFolder.exists())
        presetsFolder.createDirectory();

    auto& state = valueTreeState.state;
    state.addListener (this);
    currentPreset.referTo (state.getPropertyAsValue (presetNameProperty, nullptr));
    deviceList = state.getOrCreateChildWithName (DEVICE_IP_LIST, nullptr);
}

PresetManager::~PresetManager()
{
    valueTreeState.state.removeListener (this);
}

juce::File PresetManager::baseFolderFrom (const std::string& documentsFolder, const std::string& homeFolder)
{
    const auto absoluteOrNothing = [] (const std::string& path)
    {
        // Bytes that are not UTF-8 text count as no folder: JUCE's reader would walk past their end.
        if (! sva::platform::isValidUtf8 (path))
            return juce::File();

        const juce::String text (juce::CharPointer_UTF8 (path.c_str()));

        // "." and ".." parts are folded away by juce::File, which may leave a "~" to expand from $HOME.
        const auto parts = juce::StringArray::fromTokens (text, "/\\", "");
        if (parts.contains (".") || parts.contains (".."))
            return juce::File();

        return (text.isNotEmpty() && juce::File::isAbsolutePath (text) && ! text.startsWithChar ('~')) ? juce::File (text)
                                                                                                      : juce::File();
    };

    if (auto documents = absoluteOrNothing (documentsFolder); documents != juce::File())
        return documents;

    // Without a Documents folder the presets still belong to the user, not to a path on an empty base.
    return absoluteOrNothing (homeFolder);
}

const juce::Array<juce::Identifier>& PresetManager::excludedProperties()
{
    static const juce::Array<juce::Identifier> list {
        SERIAL, SERIAL_ALERT_WRONG_SERIAL, DEVICE_IP, DEVICE_PORT, SLAVE_CONNECTED_IP, SLAVE_INDEX, DEVICE_COUNT,
        DEVICE_CHECKER, DEVICE_FINDER, DEVICE_FINDER_RESULT, DEVICE_FINDER_SEARCHING, DEVICE_NAME, DEVICE_MVW_TYPE,
        CONNECTION, BROADCAST, BROADCAST_DOWN, SEARCHING_DEVICE_NUMBER, UDP_CONNECTED, UDP_CONNECTION_REASON,
        UDP_JSON_DATA, UDP_JSON_DATA_KNOBS, UDP_JSON_DATA_COMP, PLUGIN_INIT, MOUSE_DRAG, APPDATA_PATH, HTTP_PORT,
        MANUAL_OVERRIDE, REPORT_PORT_BUSY, DISCOVERY_PORT_BUSY
    };
    return list;
}

const juce::Array<juce::Identifier>& PresetManager::excludedChildTypes()
{
    static const juce::Array<juce::Identifier> list { DEVICE_IP_LIST, SERIAL_ARRAY, DNAME_ARRAY };
    return list;
}

juce::File PresetManager::getPresetFile (const juce::String& name) const
{
    return locate (name, nullptr);
}

void PresetManager::FolderIndex::add (const juce::File& file)
{
    const auto path = file.getFullPathName();
    files.insert (path);

    // Files whose names differ only in the letter case of the extension share one key: the path with the
    // extension in lower case. Of several, the first in name order wins, always the same one.
    const auto key = path.dropLastCharacters (extensionLength) + path.getLastCharacters (extensionLength).toLowerCase();
    if (const auto found = firstByKey.find (key); found == firstByKey.end() || file < found->second)
        firstByKey[key] = file;
}

juce::File PresetManager::locate (const juce::String& name, const FolderIndex* index) const
{
    if (presetsFolder == juce::File() || name.isEmpty() || ! nameStaysInsideFolder (name))
        return {};

    const auto file = presetsFolder.getChildFile (name + "." + extension);
    if (! file.isAChildOf (presetsFolder))
        return {};

    if (index != nullptr)
    {
        if (index->files.count (file.getFullPathName()) > 0)
            return file;
        const auto found = index->firstByKey.find (file.getFullPathName());
        return found != index->firstByKey.end() ? found->second : file;
    }

    if (file.existsAsFile())
        return file;

    // The list takes the extension in any case (x.FXB is "x"), so the name leads to such a file too: on a
    // case-sensitive file system that is not the file spelled with the lower-case extension. Each spelling
    // of the extension is looked for (a few look-ups, however full the folder); of several, the first in
    // name order wins, always the same one.
    const auto stem = file.getFullPathName().dropLastCharacters (extension.length());
    juce::File first;
    for (int spelling = 0; spelling < (1 << extension.length()); ++spelling)
    {
        juce::String spelled;
        for (int i = 0; i < extension.length(); ++i)
            spelled += juce::String::charToString ((spelling >> i) & 1 ? juce::CharacterFunctions::toUpperCase (extension[i])
                                                                        : extension[i]);

        const juce::File candidate (stem + spelled);
        if (candidate.existsAsFile() && (first == juce::File() || candidate < first))
            first = candidate;
    }
    return first != juce::File() ? first : file;
}

juce::String PresetManager::getCurrentPreset() const
{
    return currentPreset.getValue().toString();
}

bool PresetManager::savePreset (const juce::String& name)
{
    const auto file = getPresetFile (name);
    if (file == juce::File())
        return false;

    // The copy carries the name, so the file records it; the live tree takes it only once the file is
    // written, so a save that fails leaves the current preset as it was.
    auto copy = valueTreeState.copyState();
    copy.setProperty (presetNameProperty, name, nullptr);
    removeExcludedChildren (copy);

    for (const auto& property : excludedProperties())
        copy.removeProperty (property, nullptr);

    removeManualOverrides (copy);
    removeNonAutomatableParams (copy, valueTreeState);

    const auto xml = copy.createXml();
    if (xml == nullptr || ! file.getParentDirectory().createDirectory().wasOk() || ! writeAtomically (*xml, file))
        return false;

    currentPreset = name;
    return true;
}

bool PresetManager::presetExists (const juce::String& name) const
{
    return getPresetFile (name).existsAsFile();
}

bool PresetManager::replaceFile (const juce::File& source, const juce::File& target)
{
    // A plain rename refuses to put a file in place of a folder on every platform. juce::File::replaceFileIn
    // does not: on Windows it calls ReplaceFile, which under Wine takes a folder away with everything in it.
    std::error_code error;
    std::filesystem::rename (std::filesystem::u8path (source.getFullPathName().toStdString()),
                             std::filesystem::u8path (target.getFullPathName().toStdString()), error);
    return ! error;
}

bool PresetManager::writeAtomically (const juce::XmlElement& xml, const juce::File& file) const
{
    // Whatever stands at the preset's path that is not a file (a folder, or a link to one) is the user's
    // and stays; the save fails instead. The rename below refuses a folder too, should one appear meanwhile.
    if (file.isDirectory())
        return false;

    // The document goes to a hidden sibling first and then replaces the preset in one rename, so a failed
    // or interrupted save leaves the previous preset intact. The sibling's name does not end in the
    // preset extension, so a leftover is never listed as a preset.
    // The sibling's name is short whatever the preset's, so a name that fits the file system saves.
    const auto temporary = file.getSiblingFile (".saving-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    bool written = false;
    {
        juce::FileOutputStream out (temporary);
        if (out.openedOk())
        {
            xml.writeTo (out, {});
            out.flush();
            written = out.getStatus().wasOk();
        }
    }

    if (written && replaceFile (temporary, file))
        return true;

    temporary.deleteFile();
    return false;
}

void PresetManager::loadPreset (const juce::String& name)
{
    const auto file = getPresetFile (name);
    if (! file.existsAsFile())
        return;

    // A file that is no regular file, too large, empty, not well-formed or beyond the reader's bounds gives
    // no element; then nothing at all changes, and the file stays as it is.
    const auto xml = MVW::XmlText::parseFile (file, static_cast<std::size_t> (maximumPresetFileSize));
    if (xml == nullptr)
    {
        writeLog (301, "Preset not read: " + file.getFullPathName(), __FILE__, __LINE__,
                  valueTreeState.state.getProperty (DEVICE_NAME).toString().toStdString());
        return;
    }

    const auto parsed = presetTreeFrom (*xml);

    // The live tree's PARAM values lag behind the parameters until the parameter state flushes them;
    // the copy is flushed, so it holds the values as they are now.
    const auto currentTree = valueTreeState.copyState();

    // Any root tag is read, but the state keeps its own type, which the host state is checked against.
    juce::ValueTree newTree (currentTree.getType());
    newTree.copyPropertiesAndChildrenFrom (parsed, nullptr);

    for (const auto& property : excludedProperties())
    {
        if (currentTree.hasProperty (property))
            newTree.setProperty (property, currentTree.getProperty (property), nullptr);
        else
            newTree.removeProperty (property, nullptr);
    }

    removeExcludedChildren (newTree);
    sanitiseParameterValues (newTree, valueTreeState);
    readSettingsAsNumbers (newTree);
    addMissingAutomatableParams (newTree, currentTree, valueTreeState);
    keepCurrentNonAutomatableParams (newTree, currentTree, valueTreeState);
    removeManualOverrides (newTree);

    // The device list node itself moves into the new tree (a node has one parent at a time), so the
    // broadcaster's next refill lands in the live state.
    if (auto oldParent = deviceList.getParent(); oldParent.isValid())
        oldParent.removeChild (deviceList, nullptr);
    newTree.appendChild (deviceList, nullptr);

    valueTreeState.replaceState (newTree);
    currentPreset = name;
}

bool PresetManager::deletePreset (const juce::String& name)
{
    // The file goes to the trash rather than away for good: a preset deleted by mistake can be restored.
    const auto file = getPresetFile (name);
    if (! file.existsAsFile() || ! sva::platform::moveToTrash (file.getFullPathName().toStdString()))
        return false;

    currentPreset = juce::String();
    return true;
}

juce::StringArray PresetManager::getAllPresets() const
{
    juce::StringArray names;
    if (! presetsFolder.isDirectory())
        return names;

    const auto wantedExtension = "." + extension;

    // One walk of the folder, whatever the letter case of the extensions: every file is looked at and the
    // extension compared without regard to case, so x.FXB counts on case-sensitive file systems too.
    // Symbolic links that loop are followed once.
    juce::Array<juce::File> found;
    FolderIndex index (wantedExtension.length());
    for (const auto& file : presetsFolder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles))
    {
        if (! file.getFileName().endsWithIgnoreCase (wantedExtension))
            continue;
        found.add (file);
        index.add (file);
    }

    for (const auto& file : found)
    {
        auto name = file.getRelativePathFrom (presetsFolder).replaceCharacter (juce::File::getSeparatorChar(), '/');
        name = name.dropLastCharacters (wantedExtension.length());

        // Listed is only what load and delete reach by that name (a name they refuse, or one that leads to
        // another file, x.fxb beside x.FXB, is not offered) and what load reads: a regular file within the
        // size a preset may have.
        if (name.isNotEmpty() && ! name.endsWithChar ('/') && locate (name, &index) == file
            && isLoadableFile (file))
            names.add (name);
    }

    names.sortNatural();
    return names;
}

void PresetManager::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // Another unit means the loaded sound no longer describes what is playing.
    if (property == DEVICE_IP)
        valueTreeState.state.setProperty (presetNameProperty, juce::String(), nullptr);
}

void PresetManager::valueTreeRedirected (juce::ValueTree& tree)
{
    currentPreset.referTo (tree.getPropertyAsValue (presetNameProperty, nullptr));
}

} // namespace Service
