// Message thread. The calibration view's own controls: a trim for each
// capsule with its channel and level labels, the save button, the
// temperatures with their polling button and the register write. The trims
// are placed by the mode's layout; the rest has fixed places. It takes no
// click itself, so the controls of the other views beside it keep theirs.
#pragma once

#include "engine/DeviceRecord.h"
#include "ui/main/EngineRequests.h"
#include "ui/main/ModeLayout.h"
#include "ui/look/Brolix_LookAndFeel.h"

#include <array>
#include <vector>

class CalibrationPanel : public juce::Component
{
public:
    /** A trim's release and the save button go to the engine through `requests`;
        the polling and send buttons run the main component's commands (their `onClick`). */
    CalibrationPanel (const Brolix_LookAndFeel&, EngineRequests& requests);

    /** Shows the device's temperature status and temperatures. A trim is set
        only when the device's value changed (showTrim), so one the user is
        moving is not pulled back by an unrelated change. */
    void refresh (const DeviceRecord&);
    void showTrim (int channel, float trim);
    /** The level a capsule's meter reads, shown under its trim. */
    void showLevel (int channel, float level);
    /** The device's lock: none of these controls takes input while it holds,
        but for the `field` a person types into (disabling it would end it). */
    void setLocked (bool locked, const juce::Component* field);
    /** Places and shows the trims, their labels and the calibration controls as the mode's layout says. */
    void applyModeView (const ModeView&);
    /** Whether the layout would hide or move the field a person types into. */
    bool layoutMovesOrHides (const ModeView&, const juce::Component& field);

    void resized() override;

    std::array<juce::Slider, 8> calibrationTrims;
    std::array<juce::Label, 8> calibrationChannelLabels, calibrationValueLabels;
    int selectedTrimChannel = 0; // the trim last moved
    juce::TextButton calibrationSaveButton { "SAVE" };
    std::array<juce::Label, 4> temperatureLabels;
    juce::TextButton temperaturePollingButton { "Request Temp." };
    juce::TextEditor registerEditor, valueEditor;
    juce::Label registerLabel, valueLabel;
    juce::TextButton sendButton { "Send" };

private:
    std::vector<juce::Component*> componentsOf (ModeControl);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CalibrationPanel)
};
