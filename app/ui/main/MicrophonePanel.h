// Message thread. The microphone view: the mode row and lock, the microphone,
// output and processed panels with their pictures, gain, mute, pad, level,
// pattern and width, make-up gain, the orientation button, dots, knobs and
// preview, the output layout and ambisonic format, the meters and peak lights.
// The mode's layout places and shows its controls; the fixed ones have their
// places here. It takes no click itself, so the list and the other panels
// beside it keep theirs. Its work is split by role:
//   MicrophonePanel.cpp           construction, pictures, places
//   MicrophonePanelControls.cpp   each control's road to the engine, and the refresh
#pragma once

#include "engine/DeviceRecord.h"
#include "ui/look/Brolix_LookAndFeel.h"
#include "ui/main/EngineRequests.h"
#include "ui/main/ModeLayout.h"
#include "ui/widgets/CircleButton.h"
#include "ui/widgets/DirectivityPatternDrawer.h"
#include "ui/widgets/Meter.h"
#include "ui/widgets/PeakLight.h"

#include <array>
#include <vector>

class MicrophonePanel : public juce::Component
{
public:
    /** What the panel asks of the window around it. */
    class Owner
    {
    public:
        virtual ~Owner() = default;
        /** The selected device as the engine holds it now. */
        virtual DeviceRecord getSelectedDeviceRecord() const = 0;
        /** Lays the whole window out for a mode (the person's choice shows before the device confirms it). */
        virtual void updateControlsForMode (DeviceMode mode, DeviceModel model) = 0;
    };

    /** Every control goes to the engine through `requests`. */
    MicrophonePanel (Brolix_LookAndFeel&, Owner&, EngineRequests& requests);

    /** Shows what of the device's record changed since the last call; with
        `showAll`, every value of the device again (a control may hold a value
        the device did not take). The enablement of the `field` a person types
        into (when one is) and the value of the control they hold (`held`: the
        field, or what their pointer presses) wait: they are shown after its end.
    */
    void refresh (const DeviceRecord&, const juce::Component* field, const juce::Component* held, bool showAll);
    /** The device's lock as last shown, on every control but the `field` a person types into (when one is). */
    void applyLock (const juce::Component* field);

    /** Shows a layout or a format the selection or the refresh found (out-of-range values are left as shown). */
    void showOutputLayout (std::uint32_t layout);
    void showAmbisonicFormat (std::uint32_t format);
    /** The orientation button's picture and its dots, the chosen one lit. */
    void showOrientation (std::uint32_t orientation);
    /** Whether the device has the fourth orientation: its layout entry (its dot is `showOrientation`'s). */
    void showFourthOrientationSupport (bool supported);
    /** Places and shows this panel's controls and chooses its pictures as the mode's layout says;
        the level pair shows the device's level of the mode the layout names, unless it holds the `field`. */
    void applyModeView (const ModeView&, const DeviceRecord&, const juce::Component* field);
    /** Whether the layout would hide or move the field a person types into. */
    bool layoutMovesOrHides (const ModeView&, const juce::Component& field);

    void resized() override;

    /** The record's fields as this panel last showed them. */
    DeviceRecord displayed;
    /** The orientation the button shows: the device's, or the one a click last asked for. */
    std::uint32_t orientationShown = 0;

    juce::ImageButton lockButton;
    juce::ImageComponent separatorLine;
    std::array<juce::ImageButton, 4> modeButtons;
    juce::ImageComponent twoModeSelector;
    std::array<juce::TextButton, 2> twoModeHotspots;
    juce::ImageComponent layoutChannelLabels, layoutDiagram;
    juce::ImageComponent layoutComboArrow, formatComboArrow;
    juce::ComboBox layoutCombo, formatCombo;
    juce::ImageComponent formatComboBackground;
    juce::ImageComponent channelOrderLabel;
    juce::ImageComponent micPanel;
    juce::ImageButton muteButton;
    juce::ImageButton padButton;
    std::array<CircleButton, 3> padDots;
    juce::ImageComponent outputPanel;
    juce::ImageComponent processedPanel;
    juce::ImageButton orientationButton;
    std::array<CircleButton, 4> orientationDots;
    juce::Slider mainGainSlider, mainGainValue;
    juce::ImageComponent rotationPanel;
    juce::Slider rotationValue, rotationKnob, tiltValue, tiltKnob, rollValue, rollKnob;
    std::array<juce::ImageComponent, 3> orientationIcons; // tilt, rotation, roll
    juce::Slider levelSlider, levelValue;
    juce::Slider makeUpGainSlider, makeUpGainValue;
    std::array<Meter, 8> meters;
    std::array<PeakLight, 8> peakLights;
    DirectivityPatternDrawer patternDrawer;
    juce::Slider patternSlider, patternValue, widthSlider, widthValue;

private:
    // The pictures the controls show, loaded once.
    std::array<juce::Image, 2> lockButtonImages;
    juce::Image separatorImage;
    std::array<juce::Image, 8> modeButtonImages; // off, on: unprocessed, ambisonics, surround, pattern
    std::array<juce::Image, 2> twoModeSelectorImages;
    std::array<juce::Image, 4> layoutLabelImages, layoutDiagramImages;
    juce::Image arrowImage;
    juce::Image formatComboBackgroundImage;
    std::array<juce::Image, 2> channelOrderImages;
    std::array<juce::Image, 3> micPanelImages;
    std::array<juce::Image, 2> muteButtonImages;
    std::array<juce::Image, 3> padButtonImages;
    std::array<juce::Image, 6> outputPanelImages;
    std::array<juce::Image, 2> processedPanelImages;
    std::array<juce::Image, 4> orientationImages;
    Brolix_LookAndFeel& look;
    Owner& owner;
    EngineRequests& requests;
    bool controlsLocked = false; // the lock button's state: the mode row ignores clicks while it holds

    void buildModeControls();
    void buildMicrophoneControls();
    void buildSliders();
    void connectSliders();
    void pairWithValueBox (juce::Slider&, juce::Slider& box, int flag, std::atomic<float>& field);
    std::vector<juce::Component*> componentsOf (ModeControl);
    void connectMute();
    void connectPad();
    void connectModeRow();
    void connectOrientation();
    void connectOutputFormat();
    void chooseMode (DeviceMode mode);
    void sendOrientationAngles (int flag);
    void showModeButtons (DeviceMode mode);
    void setLocked (bool locked, const juce::Component* field);
    void showPad (std::uint32_t pad);
    void showPolarPatterns (float pattern, float width);
    void showOrientationAngles (const DeviceRecord&, const juce::Component* held, bool showAll);
    void showOrientationPreview();
    void buildOutputFormatControls();
    void buildOrientationControls();
    void setupVerticalSlider (juce::Slider&, double minimum, double maximum);
    void setupValueBox (juce::Slider&, double minimum, double maximum, double step, const juce::String& suffix);
    void setupHalfCircleSlider (juce::Slider&, const char* property, double minimum, double maximum, double value);
    void setupKnob (juce::Slider&, double minimum, double maximum, float startAngle, float endAngle, bool stopAtEnd);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MicrophonePanel)
};
