// Message thread: construction, painting, the 10 ms timer and shut-down.
#include "ui/main/MainComponent.h"

#include "ui/look/BrolixFont.h"
#include "ui/main/DisplayRules.h"
#include "ui/main/ValueBox.h"

#include <BinaryData.h>

namespace
{
    juce::Image picture (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    const juce::Colour transparent { juce::Colours::transparentBlack };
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

MainComponent::MainComponent (Settings settingsToUse)
    : settings (std::move (settingsToUse))
{
    setLookAndFeel (&lookAndFeel);

    buildHeader();
    buildModeControls();
    buildMicrophoneControls();
    buildSliders();

    deviceListViewport.setViewedComponent (&deviceListButtons, false);
    deviceListViewport.setScrollBarsShown (true, false);
    deviceListViewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, lookAndFeel.mediumGrey);
    deviceListViewport.setBounds (0, 104, 173, 416);
    deviceListButtons.setBounds (0, 104, 162, 416);
    addAndMakeVisible (deviceListViewport);
    deviceListButtons.rebuild();

    buildOutputFormatControls();
    buildOrientationControls();
    buildCalibrationControls();

    preampBackground.setImage (picture (BinaryData::PREBG_png, BinaryData::PREBG_pngSize));
    preampBackground.setBounds (176, 105, 714, 415);
    addChildComponent (preampBackground);
    channelStrip.setBounds (181, 105, 704, preampBackground.getHeight());
    addChildComponent (channelStrip);

    for (juce::Component* window : { (juce::Component*) &infoWindow, (juce::Component*) &logWindow, (juce::Component*) &overlay, (juce::Component*) &dfuWindow, (juce::Component*) &aboutWindow, (juce::Component*) &settingsWindow, (juce::Component*) &interfaceWindow })
        addChildComponent (window);

    passwordEditor.setPasswordCharacter ((juce::juce_wchar) 0x2022);
    passwordEditor.setTextToShowWhenEmpty ("Enter password", juce::Colour (0xffd3d3d3));
    passwordEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff555555));
    passwordEditor.addListener (this);
    addChildComponent (passwordEditor);

    trayIcon = SystemTrayIcon::createIfTrayPresent (*this);
    if (trayIcon == nullptr)
        veloControl.addLogLine (SystemTrayIcon::noTrayLogText);
    connectControlCallbacks();
    // The identify button blinks only after an identify went out.
    controlValues.blinkElapsedMs.store (blinkDurationMs);

    updateControlsForMode (DeviceMode::unprocessed, DeviceModel::unknown);
    selectDevice ({});

    setWantsKeyboardFocus (true);
    setSize (890, 520);
    refreshOnFrames = juce::VBlankAttachment (this, [this] { refresh(); });
    temperatureLogTimer.start();
}

MainComponent::~MainComponent()
{
    refreshOnFrames = {};
    temperatureLogTimer.stop();
    // The alerts are drawn with this component's look and feel: they go first.
    temperatureAlerts.clear();
    // The loop reads the engine and the values block; both outlive it only if
    // it has ended before any member goes.
    engineThread.stop();
    // The menu model is a base and outlives the members: let go of them first.
    menuBar->setModel (nullptr);
    setApplicationCommandManagerToWatch (nullptr);
    removeKeyListener (commandManager.getKeyMappings());
    setLookAndFeel (nullptr);
}

void MainComponent::setupImageButton (juce::ImageButton& button, const juce::Image& normal, const juce::Image& over,
                                      const juce::Image& down, bool resizeToImage)
{
    button.setImages (resizeToImage, false, true, normal, 1.0f, transparent, over, 1.0f, transparent, down, 1.0f, transparent, 0.0f);
    button.addListener (this);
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

void MainComponent::buildModeControls()
{
    lockButtonImages = { picture (BinaryData::lock_0_png, BinaryData::lock_0_pngSize),
                         picture (BinaryData::lock_1_png, BinaryData::lock_1_pngSize) };
    setupImageButton (lockButton, lockButtonImages[0], {}, lockButtonImages[1], false);
    addChildComponent (lockButton);

    separatorImage = picture (BinaryData::mode_link_png, BinaryData::mode_link_pngSize);
    separatorLine.setImage (separatorImage);
    addChildComponent (separatorLine);

    modeButtonImages = { picture (BinaryData::mode_plindar_unproc_0_png, BinaryData::mode_plindar_unproc_0_pngSize),
                         picture (BinaryData::mode_plindar_unproc_1_png, BinaryData::mode_plindar_unproc_1_pngSize),
                         picture (BinaryData::mode_plindar_ambisonics_0_png, BinaryData::mode_plindar_ambisonics_0_pngSize),
                         picture (BinaryData::mode_plindar_ambisonics_1_png, BinaryData::mode_plindar_ambisonics_1_pngSize),
                         picture (BinaryData::mode_plindar_surround_0_png, BinaryData::mode_plindar_surround_0_pngSize),
                         picture (BinaryData::mode_plindar_surround_1_png, BinaryData::mode_plindar_surround_1_pngSize),
                         picture (BinaryData::mode_plindar_pattern_0_png, BinaryData::mode_plindar_pattern_0_pngSize),
                         picture (BinaryData::mode_plindar_pattern_1_png, BinaryData::mode_plindar_pattern_1_pngSize) };
    for (size_t i = 0; i < modeButtons.size(); ++i)
    {
        modeButtons[i].setImages (false, true, false, modeButtonImages[2 * i], 1.0f, transparent, modeButtonImages[2 * i], 1.0f, transparent, modeButtonImages[2 * i + 1], 1.0f, transparent, 0.0f);
        modeButtons[i].addListener (this);
        addChildComponent (modeButtons[i]);
    }

    twoModeSelectorImages = { picture (BinaryData::mode_velo_0_png, BinaryData::mode_velo_0_pngSize),
                              picture (BinaryData::mode_velo_1_png, BinaryData::mode_velo_1_pngSize) };
    twoModeSelector.setImage (twoModeSelectorImages[0]);
    addChildComponent (twoModeSelector);
    for (auto& hotspot : twoModeHotspots)
    {
        for (int id : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId, (int) juce::TextButton::textColourOffId, (int) juce::TextButton::textColourOnId, (int) juce::ComboBox::outlineColourId })
            hotspot.setColour (id, transparent);
        hotspot.addListener (this);
        addChildComponent (hotspot);
    }
}

void MainComponent::buildMicrophoneControls()
{
    micPanelImages = { picture (BinaryData::mic_plindar_png, BinaryData::mic_plindar_pngSize),
                       picture (BinaryData::mic_velo_u_png, BinaryData::mic_velo_u_pngSize),
                       picture (BinaryData::mic_velo_pc_png, BinaryData::mic_velo_pc_pngSize) };
    addChildComponent (micPanel);

    muteButtonImages = { picture (BinaryData::mute_0_png, BinaryData::mute_0_pngSize),
                         picture (BinaryData::mute_1_png, BinaryData::mute_1_pngSize) };
    setupImageButton (muteButton, muteButtonImages[0], {}, muteButtonImages[1], false);
    addChildComponent (muteButton);

    padButtonImages = { picture (BinaryData::pad_0_png, BinaryData::pad_0_pngSize),
                        picture (BinaryData::pad_1_png, BinaryData::pad_1_pngSize),
                        picture (BinaryData::pad_2_png, BinaryData::pad_2_pngSize) };
    padButton.addListener (this);
    addChildComponent (padButton);
    for (auto& dot : padDots)
    {
        dot.setColour (juce::TextButton::buttonColourId, lookAndFeel.textGrey);
        dot.setColour (juce::TextButton::buttonOnColourId, transparent);
        dot.addListener (this);
        addChildComponent (dot);
    }
    updatePadButton (0);

    outputPanelImages = { picture (BinaryData::out_plindar_u_png, BinaryData::out_plindar_u_pngSize),
                          picture (BinaryData::out_plindar_a_png, BinaryData::out_plindar_a_pngSize),
                          picture (BinaryData::out_plindar_s_png, BinaryData::out_plindar_s_pngSize),
                          picture (BinaryData::out_plindar_p_png, BinaryData::out_plindar_p_pngSize),
                          picture (BinaryData::out_velo_png, BinaryData::out_velo_pngSize),
                          picture (BinaryData::out_velo_u_png, BinaryData::out_velo_u_pngSize) };
    addChildComponent (outputPanel);
    processedPanelImages = { picture (BinaryData::out_velo_cp_png, BinaryData::out_velo_cp_pngSize),
                             picture (BinaryData::out_velo_p_png, BinaryData::out_velo_p_pngSize) };
    addChildComponent (processedPanel);

    orientationImages = { picture (BinaryData::mic_0_png, BinaryData::mic_0_pngSize),
                          picture (BinaryData::mic_1_png, BinaryData::mic_1_pngSize),
                          picture (BinaryData::mic_2_png, BinaryData::mic_2_pngSize),
                          picture (BinaryData::mic_3_png, BinaryData::mic_3_pngSize) };
    orientationButton.addListener (this);
    addChildComponent (orientationButton);
    for (auto& dot : orientationDots)
    {
        dot.setColour (juce::TextButton::buttonColourId, lookAndFeel.textGrey);
        dot.setColour (juce::TextButton::buttonOnColourId, transparent);
        dot.addListener (this);
        addChildComponent (dot);
    }
    updateOrientationButton (0);
}

void MainComponent::setupVerticalSlider (juce::Slider& slider, double minimum, double maximum)
{
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setRange (minimum, maximum, 1.0);
    slider.setColour (juce::Slider::thumbColourId, lookAndFeel.accentGreen);
    slider.setColour (juce::Slider::trackColourId, lookAndFeel.accentGreen);
    slider.setColour (juce::Slider::backgroundColourId, lookAndFeel.backgroundGrey);
    slider.addListener (this);
    addChildComponent (slider);
}

void MainComponent::setupValueBox (juce::Slider& box, double minimum, double maximum, double step,
                                   const juce::String& suffix)
{
    styleValueBox (box, lookAndFeel, minimum, maximum, step, suffix);
    box.addListener (this);
    addChildComponent (box);
}

void MainComponent::setupHalfCircleSlider (juce::Slider& slider, const char* property, double minimum,
                                           double maximum, double value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 75, 25);
    slider.getProperties().set (property, true);
    slider.setRange (minimum, maximum, 1.0);
    slider.setColour (juce::Slider::thumbColourId, lookAndFeel.accentBlue);
    slider.setColour (juce::Slider::trackColourId, lookAndFeel.backgroundGrey);
    slider.setColour (juce::Slider::backgroundColourId, lookAndFeel.backgroundGrey);
    slider.addListener (this);
    addChildComponent (slider);
    slider.setValue (value, juce::sendNotificationAsync);
}

void MainComponent::buildSliders()
{
    setupVerticalSlider (mainGainSlider, -8.0, 34.0);
    setupValueBox (mainGainValue, -8.0, 34.0, 1.0, " dB");
    setupVerticalSlider (levelSlider, 0.0, 24.0);
    setupValueBox (levelValue, 0.0, 24.0, 1.0, " dB");

    for (size_t i = 0; i < meters.size(); ++i)
    {
        meters[i].setColour (lookAndFeel.accentBlue);
        meters[i].resetDirection();
        meters[i].setLevel (-80.0f);
        addChildComponent (meters[i]);
        addChildComponent (peakLights[i]);
    }

    addChildComponent (patternDrawer);
    setupHalfCircleSlider (patternSlider, "halfCircleTop", 0.0, 100.0, 50.0);
    setupValueBox (patternValue, 0.0, 100.0, 1.0, {});
    patternValue.setValue (50.0, juce::sendNotificationAsync);
    setupHalfCircleSlider (widthSlider, "halfCircleBottom", 0.0, 180.0, 0.0);
    setupValueBox (widthValue, 0.0, 180.0, 1.0, {});
    const auto patterns = DisplayRules::polarPatterns (100.0f, 0.0f);
    patternDrawer.setPatterns (patterns.left, patterns.right);

    setupVerticalSlider (makeUpGainSlider, 0.0, 24.0);
    setupValueBox (makeUpGainValue, 0.0, 24.0, 1.0, " dB");
}

void MainComponent::buildOutputFormatControls()
{
    layoutLabelImages = { picture (BinaryData::_51_png, BinaryData::_51_pngSize),
                          picture (BinaryData::_71_png, BinaryData::_71_pngSize),
                          picture (BinaryData::_512_png, BinaryData::_512_pngSize),
                          picture (BinaryData::_404_png, BinaryData::_404_pngSize) };
    layoutDiagramImages = { picture (BinaryData::meter_51_png, BinaryData::meter_51_pngSize),
                            picture (BinaryData::meter_71_png, BinaryData::meter_71_pngSize),
                            picture (BinaryData::meter_512_png, BinaryData::meter_512_pngSize),
                            picture (BinaryData::meter_404_png, BinaryData::meter_404_pngSize) };
    addChildComponent (layoutChannelLabels);
    addChildComponent (layoutDiagram);
    arrowImage = picture (BinaryData::arrow_png, BinaryData::arrow_pngSize);

    formatComboBackgroundImage = picture (BinaryData::Fuma_dropdown_png, BinaryData::Fuma_dropdown_pngSize);
    formatComboBackground.setImage (formatComboBackgroundImage);
    addChildComponent (formatComboBackground);

    auto setupCombo = [this] (juce::ComboBox& combo, const juce::StringArray& items) {
        combo.addItemList (items, 1);
        combo.setJustificationType (juce::Justification::centred);
        combo.setColour (juce::ComboBox::textColourId, lookAndFeel.backgroundGrey);
        combo.setColour (juce::ComboBox::backgroundColourId, transparent);
        combo.setColour (juce::ComboBox::outlineColourId, transparent);
        combo.setColour (juce::ComboBox::arrowColourId, lookAndFeel.textGrey);
        combo.addListener (this);
        addChildComponent (combo);
    };
    setupCombo (layoutCombo, { "5.1", "7.1", "5.1.2", "4.0.4" });
    setupCombo (formatCombo, { "AmbiX", "FuMa" });

    layoutComboArrow.setImage (arrowImage);
    formatComboArrow.setImage (arrowImage);
    addChildComponent (layoutComboArrow);
    addChildComponent (formatComboArrow);

    channelOrderImages = { picture (BinaryData::ambix_meters_png, BinaryData::ambix_meters_pngSize),
                           picture (BinaryData::Fuma_meters_png, BinaryData::Fuma_meters_pngSize) };
    addChildComponent (channelOrderLabel);
}

void MainComponent::setupKnob (juce::Slider& knob, double minimum, double maximum, float startAngle, float endAngle,
                               bool stopAtEnd)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 75, 25);
    knob.setRange (minimum, maximum, 2.0);
    knob.setRotaryParameters (startAngle, endAngle, stopAtEnd);
    knob.getProperties().set ("noThumb", true);
    knob.getProperties().set ("fromCentre", true);
    knob.setColour (juce::Slider::rotarySliderFillColourId, lookAndFeel.accentTeal);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, lookAndFeel.backgroundGrey);
    knob.addListener (this);
    addChildComponent (knob);
}

void MainComponent::buildOrientationControls()
{
    rotationPanel.setImage (picture (BinaryData::Ro_bg_png, BinaryData::Ro_bg_pngSize));
    rotationPanel.setBounds (292, 287, 112, 222);
    addChildComponent (rotationPanel);

    // Roll spans the same plus or minus 90 degrees in its knob and its box, so
    // what the box sends is what the knob shows.
    setupValueBox (tiltValue, -90.0, 90.0, 2.0, juce::CharPointer_UTF8 ("\xc2\xb0"));
    setupValueBox (rotationValue, -180.0, 180.0, 2.0, juce::CharPointer_UTF8 ("\xc2\xb0"));
    setupValueBox (rollValue, -90.0, 90.0, 2.0, juce::CharPointer_UTF8 ("\xc2\xb0"));

    const juce::Image icons[] = { picture (BinaryData::tilt_knob_png, BinaryData::tilt_knob_pngSize),
                                  picture (BinaryData::rot_knob_png, BinaryData::rot_knob_pngSize),
                                  picture (BinaryData::roll_knob_png, BinaryData::roll_knob_pngSize) };
    const int iconY[] = { 310, 375, 440 };
    for (size_t i = 0; i < orientationIcons.size(); ++i)
    {
        orientationIcons[i].setImage (icons[i]);
        orientationIcons[i].setBounds (296, iconY[i], 46, 46);
        orientationIcons[i].setInterceptsMouseClicks (false, false);
        addChildComponent (orientationIcons[i]);
    }

    const float pi = juce::MathConstants<float>::pi;
    setupKnob (tiltKnob, -90.0, 90.0, 1.5f * pi, 2.5f * pi, true);
    setupKnob (rotationKnob, -180.0, 180.0, pi, 3.0f * pi, false);
    setupKnob (rollKnob, -90.0, 90.0, 1.5f * pi, 2.5f * pi, true);
    // Icons sit over the knobs but let the mouse through to them.
    for (auto& icon : orientationIcons)
        icon.toFront (false);
}

void MainComponent::buildCalibrationControls()
{
    addAndMakeVisible (calibration);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    if (backgroundImage.isValid())
        g.drawImageTransformed (backgroundImage,
                                juce::AffineTransform::scale ((float) getWidth() / (float) backgroundImage.getWidth(),
                                                              (float) getHeight() / (float) backgroundImage.getHeight()));
}
