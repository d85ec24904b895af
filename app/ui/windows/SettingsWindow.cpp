// Message thread only.
#include "SettingsWindow.h"

#include "ui/widgets/SliderGesture.h"

#include <algorithm>

namespace
{
    // Shows LED and brightness controls to suit the device model and turns the user's edits into
    // requests to the owner. setFirmwareSupport records the model and applies the flags from
    // settingsVisibilityFor. Values from outside enter through the setters, while edits leave
    // through onLedsChanged and onBrightnessChanged. The UI LEDs toggle also governs whether the
    // brightness slider is enabled, so a change of its value has to be followed by
    // updateToggleColour.
    constexpr int labelWidth = 75, rowHeight = 25, rowGap = 5;
    constexpr int toggleWidth = 50, sliderWidth = 200;
}

// For plindarVelo, supported chooses between the network LEDs row and the firmware notice; for
// brolixTandi it is ignored and all rows show. A model that matches none of the tests leaves every
// flag false, so neither rows nor notices appear.
SettingsVisibility settingsVisibilityFor (DeviceModel model, bool supported)
{
    SettingsVisibility visibility;
    visibility.noDeviceNotice = model == DeviceModel::unknown;
    if (model == DeviceModel::plindarVelo)
    {
        visibility.networkLedsRow = supported;
        visibility.firmwareNotice = ! supported;
    }
    else if (model == DeviceModel::brolixTandi)
    {
        visibility.networkLedsRow = true;
        visibility.uiLedsAndBrightnessRows = true;
    }
    return visibility;
}

// The two states occupy separate bits, so each combination has its own value: network off with UI
// on gives 0 + 2 = 2, and both on give 3.
int ledParameterValue (bool networkLedsOn, bool uiLedsOn) { return (networkLedsOn ? 1 : 0) + (uiLedsOn ? 2 : 0); }

SettingsWindow::SettingsWindow (Owner& ownerToUse) : owner (ownerToUse)
{
    // Child controls without a look and feel of their own inherit this one. The destructor has to
    // detach it again.
    setLookAndFeel (&lookAndFeel);
    makeCloseCross (closeButton, *this);

    const auto left = juce::Justification::centredLeft;
    makePanelLabel (title, "SETTINGS", 17.0f, left);
    makePanelLabel (networkLedsLabel, "Network LEDs", 15.0f, left);
    makePanelLabel (uiLedsLabel, "UI LEDs", 15.0f, left);
    makePanelLabel (brightnessLabel, "Brightness", 15.0f, left);

    for (auto* toggle : { &networkLedsToggle, &uiLedsToggle })
    {
        // With a step of 1 the slider can hold just 0 or 1, which is why updateToggleColour may
        // compare with exactly 1.0.
        toggle->setRange (0.0, 1.0, 1.0);
        toggle->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        toggle->setColour (juce::Slider::backgroundColourId, lookAndFeel.backgroundGrey);
        // Its colour follows the thumb; the device hears the state it shows when the gesture ends, if changed.
        toggle->onValueChange = [this, toggle] { updateToggleColour (*toggle); };
        SliderGesture::sendChanges (*toggle, [this] { onLedsChanged(); });
        // No value change has fired yet, so the starting colour, and for the UI LEDs toggle the
        // brightness slider's enablement, are set by hand.
        updateToggleColour (*toggle);
        addAndMakeVisible (toggle);
    }

    brightnessSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The lowest value is 1: setBrightness (0) is clamped, and getBrightness then returns 1.
    brightnessSlider.setRange (1.0, 255.0, 1.0);
    brightnessSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    brightnessSlider.setColour (juce::Slider::thumbColourId, lookAndFeel.accentBlue);
    brightnessSlider.setColour (juce::Slider::backgroundColourId, lookAndFeel.backgroundGrey);
    // Only the release becomes a request: a drag sends nothing until it ends, and then only a change.
    SliderGesture::sendChanges (brightnessSlider, [this] { onBrightnessChanged(); });
    addAndMakeVisible (brightnessSlider);

    makePanelLabel (firmwareNotice,
                    "Your device's firmware does not support these settings. Please update the firmware.",
                    15.0f,
                    juce::Justification::centred);
    makePanelLabel (noDeviceNotice, "Please select a device.", 15.0f, juce::Justification::centred);
    // makePanelLabel has just made both notices visible; they stay hidden until setFirmwareSupport
    // decides.
    firmwareNotice.setVisible (false);
    noDeviceNotice.setVisible (false);
}

// lookAndFeel belongs to the base class and is destroyed before the juce::Component part, which
// must not still refer to it by then.
SettingsWindow::~SettingsWindow() { setLookAndFeel (nullptr); }

// One request carries both LED states, so a change of either toggle sends the current state of the
// other as well.
void SettingsWindow::onLedsChanged() { owner.requestLedChange (isNetworkLedsOn(), isUiLedsOn()); }

void SettingsWindow::onBrightnessChanged() { owner.requestBrightnessChange (getBrightness()); }

void SettingsWindow::updateToggleColour (ToggleSlider& toggle)
{
    const bool on = toggle.getValue() == 1.0;
    toggle.setColour (juce::Slider::thumbColourId,
                      on ? lookAndFeel.accentBlue : Brolix_LookAndFeel::dimmedForDisabled (lookAndFeel.accentBlue));
    if (&toggle == &uiLedsToggle)
        brightnessSlider.setEnabled (on);
}

void SettingsWindow::setNetworkLeds (int value)
{
    // Without a notification onValueChange does not run, so the colour has to be refreshed
    // explicitly. setUiLeds relies on the same step to enable or disable the brightness slider.
    networkLedsToggle.setValue (value, juce::dontSendNotification);
    updateToggleColour (networkLedsToggle);
}

void SettingsWindow::setUiLeds (int value)
{
    uiLedsToggle.setValue (value, juce::dontSendNotification);
    updateToggleColour (uiLedsToggle);
}

void SettingsWindow::setBrightness (int value)
{
    // The slider has no value-change callback, so this never becomes a request.
    brightnessSlider.setValue (value, juce::sendNotificationAsync);
}

int SettingsWindow::getBrightness() const { return (int) brightnessSlider.getValue(); }

bool SettingsWindow::isNetworkLedsOn() const { return networkLedsToggle.getValue() != 0.0; }

bool SettingsWindow::isUiLedsOn() const
{
    // The model is checked because the toggle keeps its value when the device changes: one left on
    // for a brolixTandi must not count for a model whose panel hides it.
    return supportState == DeviceModel::brolixTandi && uiLedsToggle.getValue() != 0.0;
}

void SettingsWindow::setFirmwareSupport (DeviceModel model, bool supported)
{
    supportState = model;
    const auto visibility = settingsVisibilityFor (model, supported);
    networkLedsLabel.setVisible (visibility.networkLedsRow);
    networkLedsToggle.setVisible (visibility.networkLedsRow);
    for (juce::Component* row : { (juce::Component*) &uiLedsLabel,
                                  (juce::Component*) &uiLedsToggle,
                                  (juce::Component*) &brightnessLabel,
                                  (juce::Component*) &brightnessSlider })
        row->setVisible (visibility.uiLedsAndBrightnessRows);
    firmwareNotice.setVisible (visibility.firmwareNotice);
    noDeviceNotice.setVisible (visibility.noDeviceNotice);
    repaint();
}

void SettingsWindow::resized()
{
    const int w = getWidth(), h = getHeight();
    const int contentWidth = std::max (0, w - 20);
    const int contentHeight = std::max (0, h - 20);
    const int top = std::min (contentHeight, h / 4);
    // Controls are centred 60 pixels right of the content's middle: a panel 300 wide has a content
    // width of 280 and a centre at 200.
    const int centreX = contentWidth / 2 + 60;

    placeCloseCross (closeButton);
    title.setBounds (10, 10, 100, 30);
    // The notices cover the close button too; as panel labels they let its clicks through.
    firmwareNotice.setBounds (10, 10, contentWidth, contentHeight);
    noDeviceNotice.setBounds (10, 10, contentWidth, contentHeight);

    // Rows are clipped to the panel as successive removals from the top would.
    const auto row = [h] (int y) { return std::max (0, std::min (rowHeight, h - y)); };
    const auto centredAt = [] (juce::Component& c, int width, int height, int x, int y) {
        c.setBounds (x - width / 2, y - height / 2, width, height);
    };

    const int y1 = top + 10;
    networkLedsLabel.setBounds (10, y1, labelWidth, row (y1));
    // centredAt subtracts 25 / 2 = 12 again, so the control's top edge lines up with its label's.
    centredAt (networkLedsToggle, toggleWidth, rowHeight, centreX, y1 + 12);
    const int y2 = y1 + rowHeight + rowGap;
    uiLedsLabel.setBounds (10, y2, labelWidth, row (y2));
    centredAt (uiLedsToggle, toggleWidth, rowHeight, centreX, y2 + 12);
    const int y3 = y2 + rowHeight + rowGap;
    // On a panel 100 high, top is 25 and the rows start at 35, 65 and 95, so this label is cut to
    // 5 pixels. The slider beside it keeps its full height.
    brightnessLabel.setBounds (10, y3, labelWidth, row (y3));
    centredAt (brightnessSlider, sliderWidth, rowHeight, centreX, y3 + 12);
}

void SettingsWindow::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        setVisible (false);
}
