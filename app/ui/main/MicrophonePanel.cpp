// Message thread: the panel's construction, its pictures, and the places of
// its controls (fixed here, per mode through the layout). Each control's road
// and the refresh are in MicrophonePanelControls.cpp.
#include "ui/main/MicrophonePanel.h"

#include "ui/main/DisplayRules.h"
#include "ui/main/EmbeddedPicture.h"
#include "ui/main/ModePlacement.h"
#include "ui/main/TextEntry.h"
#include "ui/main/ValueBox.h"

#include <BinaryData.h>

namespace
{
    using EmbeddedPicture::picture;
    using EmbeddedPicture::transparent;

}

// Builds the microphone controls, loads their pictures and gives each mode view its effect on
// them. The constructor first creates and styles the children, then connects them, and shows pad
// step 0 once its pictures and dots exist. Children are added hidden; applyModeView later swaps
// pictures and passes the view to ModePlacement, which reaches the components through
// componentsOf. Controls with one fixed place get it in resized or while being built. The panel
// itself takes no clicks, only its children do, so a press on an empty spot goes to whatever lies
// behind it.
MicrophonePanel::MicrophonePanel (Brolix_LookAndFeel& lookToUse, Owner& ownerToUse, EngineRequests& requestsToUse)
    : look (lookToUse), owner (ownerToUse), requests (requestsToUse)
{
    setInterceptsMouseClicks (false, true);
    buildModeControls();
    buildMicrophoneControls();
    buildSliders();
    buildOutputFormatControls();
    buildOrientationControls();
    connectSliders();
    connectMute();
    connectPad();
    connectModeRow();
    connectOrientation();
    connectOutputFormat();
    showPad (0);
}

// Child order is drawing order here: the separator is added before the mode buttons and so lies
// behind them, and the hotspots are added after the selector picture and so lie in front of it.
void MicrophonePanel::buildModeControls()
{
    lockButtonImages = { picture (BinaryData::lock_0_png, BinaryData::lock_0_pngSize),
                         picture (BinaryData::lock_1_png, BinaryData::lock_1_pngSize) };
    EmbeddedPicture::setPictures (lockButton, lockButtonImages[0], {}, lockButtonImages[1], false);
    addChildComponent (lockButton);

    separatorImage = picture (BinaryData::mode_link_png, BinaryData::mode_link_pngSize);
    separatorLine.setImage (separatorImage);
    addChildComponent (separatorLine);

    // Four pairs in a row, each with its _0 picture before its _1, so pair n starts at 2n:
    // surround is pair 2, at 4 and 5. Code that picks by index depends on this order.
    modeButtonImages = {
        picture (BinaryData::mode_plindar_unproc_0_png, BinaryData::mode_plindar_unproc_0_pngSize),
        picture (BinaryData::mode_plindar_unproc_1_png, BinaryData::mode_plindar_unproc_1_pngSize),
        picture (BinaryData::mode_plindar_ambisonics_0_png, BinaryData::mode_plindar_ambisonics_0_pngSize),
        picture (BinaryData::mode_plindar_ambisonics_1_png, BinaryData::mode_plindar_ambisonics_1_pngSize),
        picture (BinaryData::mode_plindar_surround_0_png, BinaryData::mode_plindar_surround_0_pngSize),
        picture (BinaryData::mode_plindar_surround_1_png, BinaryData::mode_plindar_surround_1_pngSize),
        picture (BinaryData::mode_plindar_pattern_0_png, BinaryData::mode_plindar_pattern_0_pngSize),
        picture (BinaryData::mode_plindar_pattern_1_png, BinaryData::mode_plindar_pattern_1_pngSize)
    };
    for (auto& button : modeButtons)
        addChildComponent (button);
    // No device has been shown yet, so the row starts from no mode. It needs the pictures loaded
    // above.
    showModeButtons (DeviceMode::none);

    // One picture covers both modes of this selector, so a change of mode swaps the whole picture;
    // applyModeView picks 0 or 1 from the view.
    twoModeSelectorImages = { picture (BinaryData::mode_velo_0_png, BinaryData::mode_velo_0_pngSize),
                              picture (BinaryData::mode_velo_1_png, BinaryData::mode_velo_1_pngSize) };
    twoModeSelector.setImage (twoModeSelectorImages[0]);
    addChildComponent (twoModeSelector);
    // The selector is a single picture, so two buttons lie over its halves to take the clicks.
    // Every colour they could draw with is made transparent, or they would cover the picture.
    for (auto& hotspot : twoModeHotspots)
    {
        for (int id : { (int) juce::TextButton::buttonColourId,
                        (int) juce::TextButton::buttonOnColourId,
                        (int) juce::TextButton::textColourOffId,
                        (int) juce::TextButton::textColourOnId,
                        (int) juce::ComboBox::outlineColourId })
            hotspot.setColour (id, transparent);
        addChildComponent (hotspot);
    }
}

void MicrophonePanel::buildMicrophoneControls()
{
    // view.micPanelPicture indexes this list directly, so its order must stay in step with the
    // numbers ModeLayout gives. The output, processed and two-mode pictures follow the same rule.
    micPanelImages = { picture (BinaryData::mic_plindar_png, BinaryData::mic_plindar_pngSize),
                       picture (BinaryData::mic_velo_u_png, BinaryData::mic_velo_u_pngSize),
                       picture (BinaryData::mic_velo_pc_png, BinaryData::mic_velo_pc_pngSize) };
    addChildComponent (micPanel);

    muteButtonImages = { picture (BinaryData::mute_0_png, BinaryData::mute_0_pngSize),
                         picture (BinaryData::mute_1_png, BinaryData::mute_1_pngSize) };
    EmbeddedPicture::setPictures (muteButton, muteButtonImages[0], {}, muteButtonImages[1], false);
    addChildComponent (muteButton);

    padButtonImages = { picture (BinaryData::pad_0_png, BinaryData::pad_0_pngSize),
                        picture (BinaryData::pad_1_png, BinaryData::pad_1_pngSize),
                        picture (BinaryData::pad_2_png, BinaryData::pad_2_pngSize) };
    addChildComponent (padButton);
    // A dot is grey while off and transparent while on, so a toggled dot lets what is drawn
    // beneath it show through.
    for (auto& dot : padDots)
    {
        dot.setColour (juce::TextButton::buttonColourId, look.textGrey);
        dot.setColour (juce::TextButton::buttonOnColourId, transparent);
        addChildComponent (dot);
    }

    outputPanelImages = { picture (BinaryData::out_plindar_u_png, BinaryData::out_plindar_u_pngSize),
                          picture (BinaryData::out_plindar_a_png, BinaryData::out_plindar_a_pngSize),
                          picture (BinaryData::out_plindar_s_png, BinaryData::out_plindar_s_pngSize),
                          picture (BinaryData::out_plindar_p_png, BinaryData::out_plindar_p_pngSize),
                          picture (BinaryData::out_velo_png, BinaryData::out_velo_pngSize),
                          picture (BinaryData::out_velo_u_png, BinaryData::out_velo_u_pngSize) };
    addChildComponent (outputPanel);
    // A panel of its own rather than two more output pictures: the view carries a separate index
    // for it, so both panels can change independently.
    processedPanelImages = { picture (BinaryData::out_velo_cp_png, BinaryData::out_velo_cp_pngSize),
                             picture (BinaryData::out_velo_p_png, BinaryData::out_velo_p_pngSize) };
    addChildComponent (processedPanel);

    // Four pictures for four dots. The fourth dot is the one applyModeView enables or disables by
    // the view.
    orientationImages = { picture (BinaryData::mic_0_png, BinaryData::mic_0_pngSize),
                          picture (BinaryData::mic_1_png, BinaryData::mic_1_pngSize),
                          picture (BinaryData::mic_2_png, BinaryData::mic_2_pngSize),
                          picture (BinaryData::mic_3_png, BinaryData::mic_3_pngSize) };
    addChildComponent (orientationButton);
    for (auto& dot : orientationDots)
    {
        dot.setColour (juce::TextButton::buttonColourId, look.textGrey);
        dot.setColour (juce::TextButton::buttonOnColourId, transparent);
        addChildComponent (dot);
    }
}

// The step of 1 snaps values to whole numbers, so 12.4 becomes 12. Each slider made here is paired
// in buildSliders with a value box of the same range and step, so either can show what the other
// holds.
void MicrophonePanel::setupVerticalSlider (juce::Slider& slider, double minimum, double maximum)
{
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setRange (minimum, maximum, 1.0);
    slider.setColour (juce::Slider::thumbColourId, look.accentGreen);
    slider.setColour (juce::Slider::trackColourId, look.accentGreen);
    slider.setColour (juce::Slider::backgroundColourId, look.backgroundGrey);
    addChildComponent (slider);
}

void MicrophonePanel::setupValueBox (juce::Slider& box, double minimum, double maximum, double step,
                                     const juce::String& suffix)
{
    styleValueBox (box, look, minimum, maximum, step, suffix);
    addChildComponent (box);
}

// The style stays a plain horizontal slider; the named property set to true is what marks it as a
// half circle for the code that draws it, and tells the top one from the bottom one.
void MicrophonePanel::setupHalfCircleSlider (juce::Slider& slider, const char* property, double minimum, double maximum,
                                             double value)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 75, 25);
    slider.getProperties().set (property, true);
    slider.setRange (minimum, maximum, 1.0);
    slider.setColour (juce::Slider::thumbColourId, look.accentBlue);
    slider.setColour (juce::Slider::trackColourId, look.backgroundGrey);
    slider.setColour (juce::Slider::backgroundColourId, look.backgroundGrey);
    addChildComponent (slider);
    // Set after the range, because a new slider runs from 0 to 10 and would cut 50 down to 10. The
    // notification is asynchronous, so it arrives from the message loop after the constructor has
    // connected the sliders. A value equal to the current one sends nothing: width starts at 0,
    // which a new slider already holds.
    slider.setValue (value, juce::sendNotificationAsync);
}

// Each slider and its value box must keep equal limits. If one were widened alone, the other would
// clamp the value and the two would show different numbers for one setting.
void MicrophonePanel::buildSliders()
{
    setupVerticalSlider (mainGainSlider, -8.0, 34.0);
    setupValueBox (mainGainValue, -8.0, 34.0, 1.0, " dB");
    setupVerticalSlider (levelSlider, 0.0, 24.0);
    setupValueBox (levelValue, 0.0, 24.0, 1.0, " dB");

    // Runs over the meters but also adds the peak lights, so there must be at least as many lights
    // as meters.
    for (size_t i = 0; i < meters.size(); ++i)
    {
        meters[i].setColour (look.accentBlue);
        meters[i].resetDirection();
        // Starts well below the -1 above which MainComponent lights a peak, and stays there until
        // the first meter data arrives.
        meters[i].setLevel (-80.0f);
        addChildComponent (meters[i]);
        addChildComponent (peakLights[i]);
    }

    addChildComponent (patternDrawer);
    setupHalfCircleSlider (patternSlider, "halfCircleTop", 0.0, 100.0, 50.0);
    setupValueBox (patternValue, 0.0, 100.0, 1.0, {});
    // The box gets the same start as its slider by hand, since setupValueBox takes no value. The
    // width box needs no such line because its start is 0.
    patternValue.setValue (50.0, juce::sendNotificationAsync);
    setupHalfCircleSlider (widthSlider, "halfCircleBottom", 0.0, 180.0, 0.0);
    setupValueBox (widthValue, 0.0, 180.0, 1.0, {});
    const auto patterns = DisplayRules::polarPatterns (100.0f, 0.0f);
    patternDrawer.setPatterns (patterns.left, patterns.right);

    setupVerticalSlider (makeUpGainSlider, 0.0, 24.0);
    setupValueBox (makeUpGainValue, 0.0, 24.0, 1.0, " dB");
}

void MicrophonePanel::buildOutputFormatControls()
{
    // Labels, diagrams and the combo's items below share one order: 5.1, 7.1, 5.1.2, 4.0.4. Insert
    // a layout at the same position in all three, or a choice will not line up with its pictures.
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

    // Added before the combo, which has the same bounds and a transparent background, so the
    // picture shows behind the combo's text.
    formatComboBackgroundImage = picture (BinaryData::Fuma_dropdown_png, BinaryData::Fuma_dropdown_pngSize);
    formatComboBackground.setImage (formatComboBackgroundImage);
    addChildComponent (formatComboBackground);

    auto setupCombo = [this] (juce::ComboBox& combo, const juce::StringArray& items) {
        // Item ids start at 1 because a juce::ComboBox keeps 0 for no selection. An id is
        // therefore one more than the item's index: 5.1.2 has index 2 and id 3.
        combo.addItemList (items, 1);
        combo.setJustificationType (juce::Justification::centred);
        combo.setColour (juce::ComboBox::textColourId, look.backgroundGrey);
        combo.setColour (juce::ComboBox::backgroundColourId, transparent);
        combo.setColour (juce::ComboBox::outlineColourId, transparent);
        combo.setColour (juce::ComboBox::arrowColourId, look.textGrey);
        addChildComponent (combo);
    };
    setupCombo (layoutCombo, { "5.1", "7.1", "5.1.2", "4.0.4" });
    setupCombo (formatCombo, { "AmbiX", "FuMa" });

    layoutComboArrow.setImage (arrowImage);
    formatComboArrow.setImage (arrowImage);
    // The arrows are added after the combos so that they are drawn over them.
    addChildComponent (layoutComboArrow);
    addChildComponent (formatComboArrow);

    // Same order as the format combo's items: AmbiX at 0, FuMa at 1.
    channelOrderImages = { picture (BinaryData::ambix_meters_png, BinaryData::ambix_meters_pngSize),
                           picture (BinaryData::Fuma_meters_png, BinaryData::Fuma_meters_pngSize) };
    addChildComponent (channelOrderLabel);
}

// Values move in steps of 2 counted from the minimum: 13.4 in a range from -90 is 51.7 steps,
// rounds to 52 and becomes 14. The orientation boxes use the same step, so a knob can show exactly
// what its box holds. The angles are radians clockwise from the top.
void MicrophonePanel::setupKnob (juce::Slider& knob, double minimum, double maximum, float startAngle, float endAngle,
                                 bool stopAtEnd)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 75, 25);
    knob.setRange (minimum, maximum, 2.0);
    knob.setRotaryParameters (startAngle, endAngle, stopAtEnd);
    knob.getProperties().set ("noThumb", true);
    knob.getProperties().set ("fromCentre", true);
    knob.setColour (juce::Slider::rotarySliderFillColourId, look.accentTeal);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, look.backgroundGrey);
    addChildComponent (knob);
}

// The background panel is added first so that the boxes, knobs and icons lie in front of it. Panel
// and icons get their bounds here once, while the knobs and boxes get theirs in resized.
void MicrophonePanel::buildOrientationControls()
{
    rotationPanel.setImage (picture (BinaryData::Ro_bg_png, BinaryData::Ro_bg_pngSize));
    rotationPanel.setBounds (292, 287, 112, 222);
    addChildComponent (rotationPanel);

    // Roll spans the same plus or minus 90 degrees in its knob and its box, so
    // what the box sends is what the knob shows.
    setupValueBox (tiltValue, -90.0, 90.0, 2.0, juce::CharPointer_UTF8 ("\xc2\xb0"));
    // The suffix goes through CharPointer_UTF8 because juce::String expects a plain char literal
    // to be ASCII, and these bytes are not.
    setupValueBox (rotationValue, -180.0, 180.0, 2.0, juce::CharPointer_UTF8 ("\xc2\xb0"));
    setupValueBox (rollValue, -90.0, 90.0, 2.0, juce::CharPointer_UTF8 ("\xc2\xb0"));

    const juce::Image icons[] = { picture (BinaryData::tilt_knob_png, BinaryData::tilt_knob_pngSize),
                                  picture (BinaryData::rot_knob_png, BinaryData::rot_knob_pngSize),
                                  picture (BinaryData::roll_knob_png, BinaryData::roll_knob_pngSize) };
    // The icons' rows follow the knobs' rows in resized (306, 371, 436), about 4 lower to sit
    // within the larger knobs. Move both together. The icon array runs tilt, rotation, roll.
    const int iconY[] = { 310, 375, 440 };
    // At this point the icons are added before the knobs and would end up behind them; the toFront
    // loop at the end puts that right.
    for (size_t i = 0; i < orientationIcons.size(); ++i)
    {
        orientationIcons[i].setImage (icons[i]);
        orientationIcons[i].setBounds (296, iconY[i], 46, 46);
        orientationIcons[i].setInterceptsMouseClicks (false, false);
        addChildComponent (orientationIcons[i]);
    }

    const float pi = juce::MathConstants<float>::pi;
    // Half a turn for 180 degrees of value, so the knob turns one degree per degree: 0 points up,
    // and 45 is three quarters of the range, 2.25 pi, 45 degrees right of the top.
    setupKnob (tiltKnob, -90.0, 90.0, 1.5f * pi, 2.5f * pi, true);
    // A full turn, from the bottom round to the bottom, with 0 at the top. It does not stop at its
    // ends: a drag 10 degrees past 180 comes round to -170, where the other two knobs stay at
    // their limit.
    setupKnob (rotationKnob, -180.0, 180.0, pi, 3.0f * pi, false);
    setupKnob (rollKnob, -90.0, 90.0, 1.5f * pi, 2.5f * pi, true);
    // Icons sit over the knobs but let the mouse through to them.
    for (auto& icon : orientationIcons)
        icon.toFront (false);
}

// Applies one view: pictures first, then places and visibility, then the level. The field is the
// control the person holds, or null when there is none. A negative picture index means the view
// has no say and the current picture stays; any other index is used unchecked and must lie inside
// its list.
void MicrophonePanel::applyModeView (const ModeView& view, const DeviceRecord& record, const juce::Component* field)
{
    if (view.twoModeSelectorPicture >= 0)
        twoModeSelector.setImage (twoModeSelectorImages[(size_t) view.twoModeSelectorPicture]);
    if (view.micPanelPicture >= 0)
        micPanel.setImage (micPanelImages[(size_t) view.micPanelPicture]);
    if (view.outputPanelPicture >= 0)
        outputPanel.setImage (outputPanelImages[(size_t) view.outputPanelPicture]);
    if (view.processedPanelPicture >= 0)
        processedPanel.setImage (processedPanelImages[(size_t) view.processedPanelPicture]);

    ModePlacement::apply (view, [this] (ModeControl control) { return componentsOf (control); });
    orientationDots[3].setEnabled (view.orientationDot3Enabled);

    // One slider and box serve two stored levels, and the view says which to show: with 6 stored
    // for unprocessed and 12 for pattern, a pattern view shows 12. Other sources leave the level
    // alone. If the person holds either the slider or the box, both are left, so the pair never
    // disagrees halfway through a gesture.
    if ((view.levelSource == LevelSource::unprocessed || view.levelSource == LevelSource::pattern)
        && ! TextEntry::coversAny (field, { &levelSlider, &levelValue }))
    {
        const double level =
            view.levelSource == LevelSource::unprocessed ? record.levelUnprocessed : record.levelPattern;
        // Without notification, because this value came from the device's record and would
        // otherwise be sent back as if the person had set it.
        levelSlider.setValue (level, juce::dontSendNotification);
        levelValue.setValue (level, juce::dontSendNotification);
    }
}

// Uses the same componentsOf map as applyModeView, so the answer concerns exactly the components
// that applying the view would touch.
bool MicrophonePanel::layoutMovesOrHides (const ModeView& view, const juce::Component& field)
{
    return ModePlacement::movesOrHides (
        view, [this] (ModeControl control) { return componentsOf (control); }, field);
}

// Maps a layout control to the components that stand for it. The pointers refer to members of this
// panel, own nothing and are valid only as long as it lives.
std::vector<juce::Component*> MicrophonePanel::componentsOf (ModeControl control)
{
    using ModePlacement::indexIn;

    // Numbered controls are resolved by their distance from the first of their run: three past
    // meter0 gives meters[3]. Each run must be contiguous in ModeControl and as long as its array,
    // or a control falls into the wrong run or through to the switch.
    if (auto i = indexIn (control, ModeControl::meter0, (int) meters.size()))
        return { &meters[*i] };
    if (auto i = indexIn (control, ModeControl::peakLight0, (int) peakLights.size()))
        return { &peakLights[*i] };
    if (auto i = indexIn (control, ModeControl::padDot0, (int) padDots.size()))
        return { &padDots[*i] };
    if (auto i = indexIn (control, ModeControl::orientationDot0, (int) orientationDots.size()))
        return { &orientationDots[*i] };

    switch (control)
    {
        case ModeControl::twoModeSelector:
            // The picture and its hotspots go together; a hotspot left behind would still take
            // clicks where no selector is shown.
            return { &twoModeSelector, &twoModeHotspots[0], &twoModeHotspots[1] };
        case ModeControl::lockButton:
            return { &lockButton };
        case ModeControl::modeButtons:
            return { &modeButtons[0], &modeButtons[1], &modeButtons[2], &modeButtons[3] };
        case ModeControl::separatorLine:
            return { &separatorLine };
        case ModeControl::micPanel:
            return { &micPanel };
        case ModeControl::muteButton:
            return { &muteButton };
        case ModeControl::padButton:
            return { &padButton };
        case ModeControl::outputPanel:
            return { &outputPanel };
        case ModeControl::processedPanel:
            return { &processedPanel };
        case ModeControl::orientationButton:
            return { &orientationButton };
        case ModeControl::mainGainSlider:
            return { &mainGainSlider };
        case ModeControl::mainGainValue:
            return { &mainGainValue };
        case ModeControl::levelSlider:
            return { &levelSlider };
        case ModeControl::levelValue:
            return { &levelValue };
        case ModeControl::makeUpGainSlider:
            return { &makeUpGainSlider };
        case ModeControl::makeUpGainValue:
            return { &makeUpGainValue };
        case ModeControl::patternDrawer:
            return { &patternDrawer };
        case ModeControl::patternSlider:
            return { &patternSlider };
        case ModeControl::patternValue:
            return { &patternValue };
        case ModeControl::widthSlider:
            return { &widthSlider };
        case ModeControl::widthValue:
            return { &widthValue };
        // The whole orientation block is one control. A new part must be listed here too, or it
        // stays hidden when the block is shown. The orientation button and its dots are controls
        // of their own.
        case ModeControl::orientationControls:
            return { &rotationPanel, &rotationValue, &rotationKnob,        &tiltValue,           &tiltKnob,
                     &rollValue,     &rollKnob,      &orientationIcons[0], &orientationIcons[1], &orientationIcons[2] };
        case ModeControl::outputLayoutGroup:
            return { &layoutChannelLabels, &layoutComboArrow, &layoutDiagram, &layoutCombo };
        case ModeControl::ambisonicFormatGroup:
            return { &formatCombo, &formatComboBackground, &channelOrderLabel, &formatComboArrow };
        // Empty for controls that belong elsewhere, such as preampView, which MainComponent maps
        // itself.
        default:
            return {};
    }
}

// Constant coordinates that do not depend on the panel's size. Components not set here or while
// being built, such as the meters, level sliders and mute button, have their place left to the
// mode's layout.
void MicrophonePanel::resized()
{
    lockButton.setBounds (700, 126, 53, 20);
    // Runs from 384, inside the first mode button, to 605, inside the fourth, so both ends lie
    // behind buttons and the line joins the row without a gap.
    separatorLine.setBounds (384, 135, 221, 2);
    // Buttons 93 wide every 100 leave gaps of 7. The fourth ends at 693, so the lock button at 700
    // continues the same spacing.
    for (int i = 0; i < 4; ++i)
        modeButtons[(size_t) i].setBounds (300 + 100 * i, 126, 93, 20);
    twoModeSelector.setBounds (300, 126, 193, 20);
    // The hotspots repeat the places of the first two mode buttons and together span the
    // selector's 193 pixels, but for the gap of 7 between them.
    twoModeHotspots[0].setBounds (300, 126, 93, 20);
    twoModeHotspots[1].setBounds (400, 126, 93, 20);

    orientationButton.setBounds (387, 235, 46, 46);
    // Dots 16 apart, at 223, 239, 255 and 271, in a column left of the orientation button.
    for (int i = 0; i < 4; ++i)
        orientationDots[(size_t) i].setBounds (370, 223 + 16 * i, 7, 7);

    layoutChannelLabels.setBounds (432, 183, 125, 34);
    layoutDiagram.setBounds (610, 245, 240, 240);
    layoutCombo.setBounds (670, 200, 123, 20);
    layoutComboArrow.setBounds (778, 205, 10, 10);
    formatCombo.setBounds (418, 175, 107, 20);
    formatComboBackground.setBounds (418, 175, 107, 20);
    formatComboArrow.setBounds (510, 180, 10, 10);
    channelOrderLabel.setBounds (447, 202, 61, 15);

    // Each knob shares a row with its box, and rows are 65 apart. The icons and background panel
    // are placed in buildOrientationControls, so a moved row has to be changed there as well.
    tiltKnob.setBounds (293, 306, 52, 52);
    tiltValue.setBounds (350, 330, 46, 20);
    rotationKnob.setBounds (293, 371, 52, 52);
    rotationValue.setBounds (350, 395, 46, 20);
    rollKnob.setBounds (293, 436, 52, 52);
    rollValue.setBounds (350, 460, 46, 20);
}
