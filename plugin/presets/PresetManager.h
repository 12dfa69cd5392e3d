#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Service
{

/** Keeps named presets as files below the user's Documents folder and loads them into the state tree.

    A preset name is a path relative to the presets folder with '/' between folders and without the
    extension ("Live/Hall A" is Live/Hall A.fxb). A preset carries the automatable parameters and the root
    properties that are not connection, discovery or per-machine data; a load never changes those, nor the
    device style.

    Device list contract: at construction the manager takes the state tree's DEVICE_IP_LIST child (the
    broadcaster, created before the manager, has appended it; if there is none, an empty one is created).
    A load moves that very node, children and all, into the loaded tree instead of copying it. Whoever
    holds a handle to the node (the broadcaster, which refills it after every search) therefore keeps
    writing into the live state tree after any number of loads. The node's identity is the contract: code
    that refills the list must refill the node it holds (or the tree's current DEVICE_IP_LIST child), and
    must never replace the node with a new one.

    Everything runs on the message thread. */
class PresetManager : public juce::ValueTree::Listener
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& parameterState,
                   const juce::String& companyFolder,
                   const juce::String& productFolder);
    ~PresetManager() override;

    /** Writes the current state as the named preset, replacing a preset of that name, and makes it the
        current preset. Returns whether the file was written; when it was not, nothing has changed: any
        previous file of that name stays as it was, and so does the current preset. */
    bool savePreset (const juce::String& name);

    /** Replaces the state tree with the named preset and makes it the current preset. A missing file, or
        one that is not well-formed XML, changes nothing. */
    void loadPreset (const juce::String& name);

    /** Moves the named preset's file to the user's trash, from where it can be restored; when that succeeds
        there is no current preset any more. Returns whether the file was moved; when it was not, it stays. */
    bool deletePreset (const juce::String& name);

    /** Whether a preset of that name exists, so that saving under it would replace it. */
    bool presetExists (const juce::String& name) const;

    /** The names of all preset files, natural and case-blind sort: every file whose extension is the preset
        extension in any case and that getPresetFile gives back for its name, so that each listed name loads
        and deletes. */
    juce::StringArray getAllPresets() const;

    /** The file of the named preset, or an empty File when the name would lead outside the presets folder
        (an absolute path, "..", a leading '~') or there is no presets folder at all. Where no file has the
        extension as written but one has it in other letter case (UP.FXB for "UP"), that file. */
    juce::File getPresetFile (const juce::String& name) const;

    /** The current preset's name, "" when there is none. */
    juce::String getCurrentPreset() const;

    const juce::File& getPresetsFolder() const noexcept { return presetsFolder; }
    const juce::String& getExtension() const noexcept { return extension; }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    /** Properties of the state tree's root that presets neither store nor change. */
    static const juce::Array<juce::Identifier>& excludedProperties();

    /** Child types of the state tree's root that presets neither store nor change. */
    static const juce::Array<juce::Identifier>& excludedChildTypes();

    /** The folder the presets folder is built on: the Documents folder, else the home folder. Empty when
        neither is an absolute path. */
    static juce::File baseFolderFrom (const std::string& documentsFolder, const std::string& homeFolder);

    /** Puts the file source in place of target in one rename, replacing a file that stands there. Fails,
        touching neither, when target is a folder. */
    static bool replaceFile (const juce::File& source, const juce::File& target);

private:
    /** What one walk of a folder found: the files, and for each path with the extension in lower case the
        first file (in name order) whose path differs from it only in the letter case of the extension. */
    struct FolderIndex
    {
        explicit FolderIndex (int extensionLengthToUse) : extensionLength (extensionLengthToUse) {}

        int extensionLength;
        std::unordered_set<juce::String> files;
        std::unordered_map<juce::String, juce::File> firstByKey;

        void add (const juce::File& file);
    };

    /** getPresetFile, looking files up in index instead of the file system when one is given. */
    juce::File locate (const juce::String& name, const FolderIndex* index) const;

    bool writeAtomically (const juce::XmlElement& xml, const juce::File& file) const;

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::Value currentPreset;
    juce::ValueTree deviceList;
    juce::File presetsFolder;
    juce::String extension { "fxb" };
    juce::String presetNameProperty { "presetName" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace Service
