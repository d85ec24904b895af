// Message thread only.
#include "ui/main/CalibrationPanel.h"

#include "ui/main/DisplayRules.h"
#include "ui/main/ModePlacement.h"
#include "ui/main/TextEntry.h"
#include "ui/widgets/SliderGesture.h"

CalibrationPanel::CalibrationPanel (const Brolix_LookAndFeel& look, EngineRequests& requests)
{
    // Clicks on the panel's empty areas pass through to what lies behind, while its children still
    // receive theirs.
    setInterceptsMouseClicks (false, true);

    for (size_t i = 0; i < calibrationTrims.size(); ++i)
    {
        auto& trim = calibrationTrims[i];
        trim.setSliderStyle (juce::Slider::LinearVertical);
        trim.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 20);
        trim.setTextValueSuffix (" dB");
        trim.setRange (-3.0, 3.0, 0.1);
        // A copy for the callbacks below, which run long after the loop counter has gone.
        const int channel = (int) i;
        trim.onValueChange = [this, channel] { selectedTrimChannel = channel; };
        // The callback keeps references to requests and the trim, so requests must outlive this
        // panel.
        SliderGesture::sendChanges (trim, [&requests, &trim, channel] {
            requests.send (RequestFlags::calibrationTrim (channel),
                           requests.values.calibrationTrim[(size_t) channel],
                           trim.getValue());
        });
        // The children are added without being made visible, so the panel starts out empty.
        addChildComponent (trim);

        calibrationChannelLabels[i].setText ("Ch. " + juce::String ((int) i + 1), juce::dontSendNotification);
        for (auto* label : { &calibrationChannelLabels[i], &calibrationValueLabels[i] })
        {
            label->setJustificationType (juce::Justification::centred);
            label->setColour (juce::Label::textColourId, look.textGrey);
            addChildComponent (label);
        }
    }
    calibrationSaveButton.onClick = [&requests] { requests.raise (RequestFlags::calibrationSave); };
    addChildComponent (calibrationSaveButton);

    for (auto& label : temperatureLabels)
    {
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, look.textGrey);
        addChildComponent (label);
    }
    // What a default record holds; the refresh replaces each text when its value changes.
    refresh (DeviceRecord {});
    addChildComponent (temperaturePollingButton);

    registerLabel.setText ("Register : 0x", juce::dontSendNotification);
    valueLabel.setText ("Value : 0x", juce::dontSendNotification);
    for (auto* label : { &registerLabel, &valueLabel })
        label->setJustificationType (juce::Justification::centred);
    // An attached label joins its editor's parent and follows the editor's moves and visibility,
    // so neither label is added or placed separately. The true puts it on the editor's left.
    registerLabel.attachToComponent (&registerEditor, true);
    valueLabel.attachToComponent (&valueEditor, true);
    for (auto* editor : { &registerEditor, &valueEditor })
    {
        // The limit of four characters includes a typed prefix: "0x1F" fills the field, leaving
        // two digits, while without a prefix four digits fit.
        editor->setInputRestrictions (4, "0123456789abcdefABCDEFxX");
        addChildComponent (editor);
    }
    addChildComponent (sendButton);
}

void CalibrationPanel::resized()
{
    calibrationSaveButton.setBounds (473, 150, 80, 40);
    // The four rows start at y 110, 130, 150 and 170; the polling button continues the column at
    // 190.
    for (int i = 0; i < 4; ++i)
        temperatureLabels[(size_t) i].setBounds (290, 110 + 20 * i, 150, 20);
    temperaturePollingButton.setBounds (290, 190, 150, 20);
    registerEditor.setBounds (700, 125, 80, 25);
    valueEditor.setBounds (700, 150, 80, 25);
    sendButton.setBounds (700, 175, 80, 25);
}

void CalibrationPanel::applyModeView (const ModeView& view)
{
    ModePlacement::apply (view, [this] (ModeControl control) { return componentsOf (control); });
}

// Uses the same lookup as applyModeView, so both work from the same set of components for a
// control.
bool CalibrationPanel::layoutMovesOrHides (const ModeView& view, const juce::Component& field)
{
    return ModePlacement::movesOrHides (
        view, [this] (ModeControl control) { return componentsOf (control); }, field);
}

std::vector<juce::Component*> CalibrationPanel::componentsOf (ModeControl control)
{
    using ModePlacement::indexIn;

    // The numbered controls must stay consecutive and in channel order, since the offset from the
    // first becomes the array index: two past calibrationTrim0 is the third trim.
    if (auto i = indexIn (control, ModeControl::calibrationTrim0, (int) calibrationTrims.size()))
        return { &calibrationTrims[*i] };
    if (auto i = indexIn (control, ModeControl::calibrationValueLabel0, (int) calibrationValueLabels.size()))
        return { &calibrationValueLabels[*i] };
    if (auto i = indexIn (control, ModeControl::calibrationChannelLabel0, (int) calibrationChannelLabels.size()))
        return { &calibrationChannelLabels[*i] };
    // A control that belongs elsewhere yields an empty list, so a view can name controls this
    // panel does not have.
    if (control != ModeControl::calibrationPanel)
        return {};
    // One control stands for all of these, so they are placed or hidden as a group. A component
    // added to the panel needs an entry here to follow the mode.
    return { &calibrationSaveButton,
             &registerEditor,
             &registerLabel,
             &valueEditor,
             &valueLabel,
             &sendButton,
             &temperatureLabels[0],
             &temperatureLabels[1],
             &temperatureLabels[2],
             &temperatureLabels[3],
             &temperaturePollingButton };
}

void CalibrationPanel::showTrim (int channel, float trim)
{
    // Without a notification onValueChange does not run, so showing a value leaves
    // selectedTrimChannel alone. The slider's range still applies: 3.4 is shown as 3.0.
    calibrationTrims[(size_t) channel].setValue (trim, juce::dontSendNotification);
}

void CalibrationPanel::refresh (const DeviceRecord& record)
{
    temperatureLabels[0].setText (DisplayRules::temperatureStatusText (record.temperatureStatusBits),
                                  juce::dontSendNotification);
    // The first label holds the status, so each sensor's text goes one place further on: sensor 0
    // uses label 1.
    for (int sensor = 0; sensor < DeviceRecord::numTemperatures; ++sensor)
        temperatureLabels[(size_t) sensor + 1].setText (
            DisplayRules::temperatureText (sensor, record.temperature[(size_t) sensor]), juce::dontSendNotification);
}

void CalibrationPanel::showLevel (int channel, float level)
{
    // One decimal is kept, so -12.34 reads "-12.3 dB".
    calibrationValueLabels[(size_t) channel].setText (juce::String (level, 1) + " dB", juce::dontSendNotification);
}

void CalibrationPanel::setLocked (bool locked, const juce::Component* field)
{
    std::vector<juce::Component*> locking;
    for (size_t i = 0; i < calibrationTrims.size(); ++i)
    {
        locking.push_back (&calibrationTrims[i]);
        locking.push_back (&calibrationChannelLabels[i]);
        locking.push_back (&calibrationValueLabels[i]);
    }
    // The casts give the list one element type, which the loop needs to deduce it from buttons,
    // editors and labels.
    for (auto* c : { (juce::Component*) &calibrationSaveButton,
                     (juce::Component*) &temperaturePollingButton,
                     (juce::Component*) &sendButton,
                     (juce::Component*) &registerEditor,
                     (juce::Component*) &registerLabel,
                     (juce::Component*) &valueEditor,
                     (juce::Component*) &valueLabel })
        locking.push_back (c);
    // A component that covers reports for the field is skipped in both directions, so it keeps its
    // present state until a later call no longer excludes it. The temperature labels are not in
    // the list and stay as they are.
    for (auto* c : locking)
        if (! TextEntry::covers (field, *c))
            c->setEnabled (! locked);
}
