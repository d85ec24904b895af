// Message thread: construction, painting and shut-down.
#include "ui/main/MainComponent.h"

#include "ui/main/EmbeddedPicture.h"

#include <BinaryData.h>

namespace
{
    using EmbeddedPicture::picture;
}

MainComponent::Settings MainComponent::loadSettings()
{
    Settings defaults;
    juce::PropertiesFile::Options options;
    options.applicationName = "BrolixControl";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    juce::PropertiesFile file (options);
    defaults.calibrationAccessCode = file.getValue ("calibrationAccessCode", defaults.calibrationAccessCode);
    defaults.manualAddress = file.getValue ("manualAddress", defaults.manualAddress);
    return defaults;
}

MainComponent::MainComponent (Settings settingsToUse) : settings (std::move (settingsToUse))
{
    setLookAndFeel (&lookAndFeel);

    buildHeader();
    addAndMakeVisible (mic);
    mic.showOrientation (0);

    deviceListViewport.setViewedComponent (&deviceListButtons, false);
    deviceListViewport.setScrollBarsShown (true, false);
    deviceListViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, lookAndFeel.mediumGrey);
    deviceListViewport.setBounds (0, 104, 173, 416);
    deviceListButtons.setBounds (0, 104, 162, 416);
    addAndMakeVisible (deviceListViewport);
    deviceListButtons.rebuild();

    addAndMakeVisible (calibration);

    preampBackground.setImage (picture (BinaryData::PREBG_png, BinaryData::PREBG_pngSize));
    preampBackground.setBounds (176, 105, 714, 415);
    addChildComponent (preampBackground);
    channelStrip.setBounds (181, 105, 704, preampBackground.getHeight());
    addChildComponent (channelStrip);

    for (juce::Component* window : { (juce::Component*) &infoWindow,
                                     (juce::Component*) &logWindow,
                                     (juce::Component*) &overlay,
                                     (juce::Component*) &dfuWindow,
                                     (juce::Component*) &aboutWindow,
                                     (juce::Component*) &settingsWindow,
                                     (juce::Component*) &interfaceWindow })
        addChildComponent (window);

    passwordEditor.setPasswordCharacter ((juce::juce_wchar) 0x2022);
    passwordEditor.setTextToShowWhenEmpty ("Enter password", juce::Colour (0xffd3d3d3));
    passwordEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff555555));
    passwordEditor.addListener (this);
    addChildComponent (passwordEditor);

    trayIcon = SystemTrayIcon::createIfTrayPresent (*this);
    if (trayIcon == nullptr)
        veloControl.addLogLine (SystemTrayIcon::noTrayLogText);
    connectCommandButtons();

    updateControlsForMode (DeviceMode::unprocessed, DeviceModel::unknown);
    selectDevice ({});

    // The panels came after the window took its look and feel: their sliders'
    // value boxes are made again by it, as fields a menu opens over.
    sendLookAndFeelChange();

    setWantsKeyboardFocus (true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    setSize (890, 520);
    refreshOnFrames = juce::VBlankAttachment (this, [this] { refresh(); });
    temperatureLogTimer.start();
}

MainComponent::~MainComponent()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    refreshOnFrames = {};
    temperatureLogTimer.stop();
    // The alerts are drawn with this component's look and feel: they go first.
    temperatureAlerts.clear();
    closeMessageBoxes();
    // The loop reads the engine and the values block; both outlive it only if
    // it has ended before any member goes.
    engineThread.stop();
    // The menu model is a base and outlives the members: let go of them first.
    menuBar->setModel (nullptr);
    setApplicationCommandManagerToWatch (nullptr);
    removeKeyListener (commandManager.getKeyMappings());
    setLookAndFeel (nullptr);
}

void MainComponent::buildHeader()
{
    backgroundImage = picture (BinaryData::BG_png, BinaryData::BG_pngSize);
    addAndMakeVisible (header);
    updateSampleRateText();
    updateBitDepthText();

    menuBar = std::make_unique<juce::MenuBarComponent> (this);
    menuBar->setColour (juce::TextButton::textColourOffId, lookAndFeel.lightGrey);
    menuBar->setColour (juce::TextButton::textColourOnId, lookAndFeel.textGrey);
    addAndMakeVisible (*menuBar);
    setApplicationCommandManagerToWatch (&commandManager);
    commandManager.registerAllCommandsForTarget (this);
    // The commands are the main component's wherever the keyboard focus is (or is not).
    commandManager.setFirstCommandTarget (this);
    addKeyListener (commandManager.getKeyMappings());
}

void MainComponent::closeMessageBoxes()
{
    // A message box raised for this window (an entry refused) is drawn with its look and
    // feel and placed by it: one still open must not outlive it. Deleting one the modal
    // manager owns is safe: the manager lets go of a modal component that is deleted.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            if (&box->getLookAndFeel() == &lookAndFeel)
                delete box;
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    if (backgroundImage.isValid())
        g.drawImageTransformed (
            backgroundImage,
            juce::AffineTransform::scale ((float) getWidth() / (float) backgroundImage.getWidth(),
                                          (float) getHeight() / (float) backgroundImage.getHeight()));
}
