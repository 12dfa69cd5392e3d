#include "plugin/editor/WrappedSVAEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/EditorMaker.h"
#include "plugin/editor/WindowSystemNames.h"
#include "modules/bounded_text/BoundedText.h"
#include "modules/vocabulary/Identifiers.h"
#include "modules/bounded_text/SettingsFileCheck.h"
#include "modules/logging/DiagnosticLog.h"
#include "platform/XErrorContainment.h"

#include <cmath>

void WrappedSVAEditor::registerAsProcessorsEditor()
{
    MVW::EditorMaker::registerMaker ([] (MVW::PluginProcessor& processor) -> juce::AudioProcessorEditor*
    {
        // Every format's editor window is made after this, on the message thread.
        MVW::prepareWindowSystemForEditor();
        processor.containWindowSystemErrors (MVW::frameworkDisplayConnection());
        return new WrappedSVAEditor (processor);
    });
}

WrappedSVAEditor::WrappedSVAEditor (MVW::PluginProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      svaEditor (processor, processor.apvts)
{
    addAndMakeVisible (svaEditor);

    // A settings file the framework cannot read safely stays as it is; this window then neither reads nor
    // writes settings and opens at scale 1.
    juce::File refusedFile;
    settingsUsable = MVW::SettingsFileCheck::canBeRead (settingsOptions(), &refusedFile);
    if (settingsUsable)
        appProperties.setStorageParameters (settingsOptions());
    else
        writeLog (401, "Editor settings file not read, left as it is: " + refusedFile.getFullPathName(), __FILE__, __LINE__,
                  processor.apvts.state.getProperty (DEVICE_NAME).toString().toStdString());

    getConstrainer()->setFixedAspectRatio ((double) designWidth / (double) designHeight);

    double storedScale = 1.0;
    if (auto* settings = openSettings())
        storedScale = usableScale (settings->containsKey (scaleKey) ? MVW::BoundedText::readNumber (settings->getValue (scaleKey)) : 1.0);

    // A scale chosen on a larger screen would put the title bar or the corner handle out of reach here.
    const double scale = fittedScale (storedScale, workAreaSource ? workAreaSource() : openingWorkArea());
    if (scale < storedScale)
        widthNotToStore = static_cast<int> (scale * designWidth);

    // The constructor's own resizes store nothing until the opening size stands.
    opening = true;
    // Resizable by the host, with a corner handle of our own that says when the user drags it.
    setResizable (true, false);
    cornerHandle = std::make_unique<CornerHandle> (*this, getConstrainer());
    cornerHandle->setAlwaysOnTop (true);
    addAndMakeVisible (*cornerHandle);
    // The corner handle stays within the scales that a new window opens at.
    setResizeLimits (static_cast<int> (std::ceil (minimumScale * designWidth)), static_cast<int> (minimumScale * designHeight),
                     static_cast<int> (maximumScale * designWidth), static_cast<int> (maximumScale * designHeight));

    // Runs resized() at once; the scale it opens at is stored right after, unless it had to be reduced.
    setSize (static_cast<int> (scale * designWidth), static_cast<int> (scale * designHeight));
    opening = false;

    if (widthNotToStore < 0)
        storeScale();
}

WrappedSVAEditor::~WrappedSVAEditor()
{
    // Closing: whatever sizes the window passes through now are not the user's.
    opening = true;
}

void WrappedSVAEditor::resized()
{
    // The width alone sets the scale; the constrainer keeps the height in proportion.
    const float scale = static_cast<float> (getWidth()) * (1.0f / static_cast<float> (designWidth));

    // A window squeezed to nothing keeps the last transform rather than a singular one, and stores nothing.
    if (! (scale > 0.0f) || ! std::isfinite (scale))
        return;

    if (! opening && getWidth() != widthNotToStore && (cornerDragged || (resizeIsTheUsers && resizeIsTheUsers (*this))))
    {
        widthNotToStore = -1;
        storeScale();
    }

    svaEditor.setTransform (juce::AffineTransform::scale (scale));
    svaEditor.setBounds (0, 0, designWidth, designHeight);

    if (cornerHandle != nullptr)
    {
        constexpr int handleSize = 18;
        cornerHandle->setBounds (getWidth() - handleSize, getHeight() - handleSize, handleSize, handleSize);
    }
}

void WrappedSVAEditor::parentHierarchyChanged()
{
    // The host has just placed the window. A toolkit that did that inside one of its error traps put back,
    // as the trap ended, the handler it found when the trap began: ours goes back in place.
    sva::platform::XErrorContainment::keepInPlace();
}

void WrappedSVAEditor::visibilityChanged()
{
    sva::platform::XErrorContainment::keepInPlace();
}

bool WrappedSVAEditor::pointerHeldAfterSettling (const WrappedSVAEditor& editor)
{
    // The system's own view of the buttons: a drag of a window manager's frame reaches only the manager.
    return editor.hasSettled() && juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
}

void WrappedSVAEditor::storeScale()
{
    const float scale = static_cast<float> (getWidth()) * (1.0f / static_cast<float> (designWidth));
    if (! (scale > 0.0f) || ! std::isfinite (scale))
        return;

    // A host may force a size beyond the corner handle's limits; the nearest scale a window can open at is
    // stored, so that the next window comes as close to it as it may.
    if (auto* settings = openSettings())
        settings->setValue (scaleKey, juce::jlimit (minimumScale, maximumScale, static_cast<double> (scale)));
}

juce::PropertiesFile* WrappedSVAEditor::openSettings()
{
    return settingsUsable ? appProperties.getCommonSettings (true) : nullptr;
}

juce::PropertiesFile::Options WrappedSVAEditor::settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "SVA";
    options.filenameSuffix = "settings";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = true;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;

    // An absolute folder name replaces the system's folder for both the common and the user's file.
    const auto redirected = juce::SystemStats::getEnvironmentVariable (settingsFolderVariable, {});
    if (redirected.isNotEmpty())
        options.folderName = juce::File::getCurrentWorkingDirectory().getChildFile (redirected).getFullPathName();

    return options;
}

double WrappedSVAEditor::usableScale (double stored)
{
    // Zero, negative, unreadable (read as 0) or absurd values would give an empty or huge window.
    if (! std::isfinite (stored) || stored < minimumScale || stored > maximumScale)
        return 1.0;

    return stored;
}

double WrappedSVAEditor::fittedScale (double stored, juce::Rectangle<int> workArea)
{
    const auto scale = usableScale (stored);
    if (workArea.isEmpty())
        return scale;

    const auto widest = static_cast<double> (workArea.getWidth() - reservedWidth) / designWidth;
    const auto tallest = static_cast<double> (workArea.getHeight() - reservedHeight) / designHeight;
    return juce::jmax (minimumScale, juce::jmin (scale, widest, tallest));
}

juce::Rectangle<int> WrappedSVAEditor::openingWorkArea()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();

    if (const auto* display = displays.getDisplayForPoint (mouse))
        return display->userArea;

    if (const auto* display = displays.getPrimaryDisplay())
        return display->userArea;

    return {};
}
