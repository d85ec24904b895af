// Message thread only.
#include "ui/main/HeaderBar.h"

#include "ui/look/BrolixFont.h"
#include "ui/main/DisplayRules.h"
#include "ui/main/EmbeddedPicture.h"

#include <BinaryData.h>

#include <utility>

namespace
{
    using EmbeddedPicture::picture;
    using EmbeddedPicture::setPictures;
    using EmbeddedPicture::transparent;
}

// Builds the bar's controls and connects only the identify button, whose click goes to the engine
// through `requests`. The blink that follows runs on the counter in the shared control values:
// refreshIdentifyBlink() advances it from frame to frame until it reaches blinkDurationMs.
// Starting the counter at that end value keeps the button still at first. The pictures are loaded
// before the buttons and the status icon use them.
HeaderBar::HeaderBar (const Brolix_LookAndFeel& look, EngineRequests& requestsToUse) : requests (requestsToUse)
{
    // The bar itself lets clicks through, while its child controls still take theirs.
    setInterceptsMouseClicks (false, true);

    closeButtonImages = { picture (BinaryData::close_0_png, BinaryData::close_0_pngSize),
                          picture (BinaryData::close_1_png, BinaryData::close_1_pngSize) };
    minimiseButtonImages = { picture (BinaryData::reduce_0_png, BinaryData::reduce_0_pngSize),
                             picture (BinaryData::reduce_1_png, BinaryData::reduce_1_pngSize) };
    identifyButtonImages = { picture (BinaryData::id_0_png, BinaryData::id_0_pngSize),
                             picture (BinaryData::id_1_png, BinaryData::id_1_pngSize) };
    infoButtonImages = { picture (BinaryData::info_0_png, BinaryData::info_0_pngSize),
                         picture (BinaryData::info_1_png, BinaryData::info_1_pngSize) };
    settingsButtonImages = { picture (BinaryData::Settings_0_png, BinaryData::Settings_0_pngSize),
                             picture (BinaryData::Settings_1_png, BinaryData::Settings_1_pngSize) };

    // Close and minimise change picture as soon as the mouse is over them; the three buttons below
    // change only when pressed or toggled on.
    setPictures (closeButton, closeButtonImages[0], closeButtonImages[1], closeButtonImages[1], true);
    setPictures (minimiseButton, minimiseButtonImages[0], minimiseButtonImages[1], minimiseButtonImages[1], true);
    setPictures (identifyButton, identifyButtonImages[0], identifyButtonImages[0], identifyButtonImages[1], true);
    setPictures (infoButton, infoButtonImages[0], infoButtonImages[0], infoButtonImages[1], true);
    setPictures (settingsButton, settingsButtonImages[0], settingsButtonImages[0], settingsButtonImages[1], true);
    identifyButton.onClick = [this] { requests.identify(); };
    // The button blinks only after an identify went out.
    requests.values.blinkElapsedMs.store (blinkDurationMs);
    for (auto* button : { &closeButton, &minimiseButton, &identifyButton, &infoButton, &settingsButton })
        addAndMakeVisible (button);

    // Index 0 is the usable network's picture and index 1 the other, the order setNetworkStatus()
    // relies on.
    networkStatusImages = { picture (BinaryData::stat_1_png, BinaryData::stat_1_pngSize),
                            picture (BinaryData::stat_0_png, BinaryData::stat_0_pngSize) };
    addAndMakeVisible (networkStatusIcon);
    setNetworkStatus (false);
    for (auto id : { juce::TextButton::buttonColourId, juce::TextButton::buttonOnColourId })
        networkStatusHotspot.setColour (id, transparent);
    // Added after the icon and given the same bounds, so this see-through button lies on top and
    // takes the icon's clicks.
    addAndMakeVisible (networkStatusHotspot);

    auto makeLabel = [this] (juce::Label& label,
                             const juce::String& text,
                             juce::Font font,
                             juce::Justification justification,
                             juce::Colour colour) {
        label.setText (text, juce::dontSendNotification);
        label.setFont (font);
        label.setJustificationType (justification);
        label.setColour (juce::Label::textColourId, colour);
        addAndMakeVisible (label);
    };
    const auto small = BrolixFont::withHeight (12.0f);
    const auto large = BrolixFont::withHeight (17.0f).withExtraKerningFactor (look.kerningFactor);
    makeLabel (networkStatusLabel, "Network\nStatus", small, juce::Justification::centred, look.textGrey);
    makeLabel (
        invalidNetworkLabel, "Invalid network settings!", small, juce::Justification::centredLeft, look.alertRed);
    // makeLabel makes each label visible, so this one can be hidden only after that call.
    invalidNetworkLabel.setVisible (false);
    makeLabel (sampleRateLabel, {}, small, juce::Justification::centredLeft, look.textGrey);
    makeLabel (bitDepthLabel, {}, small, juce::Justification::centredLeft, look.textGrey);
    makeLabel (devicesLabel, "DEVICES", large, juce::Justification::centredLeft, look.textGrey);
    makeLabel (deviceNameLabel, "N/A", large, juce::Justification::centredLeft, look.textGrey);
    // The name's bounds reach over the settings button beside it: the label
    // only shows, so a click there reaches the button.
    deviceNameLabel.setInterceptsMouseClicks (false, false);
}

void HeaderBar::resized()
{
    closeButton.setBounds (840, 0, 50, 30);
    minimiseButton.setBounds (790, 0, 50, 30);
    identifyButton.setBounds (473, 45, 60, 60);
    infoButton.setBounds (533, 45, 60, 60);
    settingsButton.setBounds (394, 49, 52, 52);
    networkStatusIcon.setBounds (654, 49, 35, 20);
    // Copies the icon's bounds, so the icon must be placed first.
    networkStatusHotspot.setBounds (networkStatusIcon.getBounds());
    networkStatusLabel.setBounds (634, 69, 75, 30);
    invalidNetworkLabel.setBounds (747, 48, 150, 20);
    sampleRateLabel.setBounds (747, 65, 100, 20);
    bitDepthLabel.setBounds (747, 82, 100, 20);
    devicesLabel.setBounds (24, 45, 100, 60);
    // Spans x 208 to 448, across the settings button at 394 to 446; that is why the label takes no
    // clicks.
    deviceNameLabel.setBounds (208, 45, 240, 60);
}

void HeaderBar::refreshSampleRate (const DeviceRecord& record, bool anyDevice)
{
    sampleRateLabel.setText (DisplayRules::sampleRateText (anyDevice, record.sampleRate), juce::dontSendNotification);
}

void HeaderBar::refreshBitDepth (const DeviceRecord& record, bool anyDevice)
{
    bitDepthLabel.setText (DisplayRules::bitDepthText (anyDevice, record.encoding), juce::dontSendNotification);
}

void HeaderBar::showDeviceName (const juce::String& name)
{
    deviceNameLabel.setText (name, juce::dontSendNotification);
}

void HeaderBar::setNetworkStatus (bool usable) { networkStatusIcon.setImage (networkStatusImages[usable ? 0 : 1]); }

void HeaderBar::refreshIdentifyBlink()
{
    // The frames come at the display's rate: the blink counts the time between them.
    const auto now = juce::Time::getMillisecondCounter();
    // The clock is an unsigned 32-bit count, so the difference stays right when it wraps: from
    // 4294967290 to 10 is 16 ms. The exchange comes before the early return below, so idle time
    // doesn't pile up into the next blink's first step.
    const auto step = (int64_t) (now - std::exchange (lastRefreshMs, now));
    auto& blinkElapsedMs = requests.values.blinkElapsedMs;
    auto elapsed = blinkElapsedMs.load();
    if (elapsed >= blinkDurationMs)
        return;
    // Even periods show the pressed picture, odd ones the normal: 0 to 249 ms is on, 250 to 499
    // off. A step never exceeds one period, so even after a long pause between frames a count
    // begun at 0 can't jump over the last period, 4750 to 4999. That period is number 19, an odd
    // one, so the button is left off when the blinking ends.
    identifyButton.setToggleState ((elapsed / blinkPeriodMs) % 2 == 0, juce::dontSendNotification);
    // Only grows what the loop has not reset meanwhile.
    blinkElapsedMs.compare_exchange_strong (elapsed, elapsed + juce::jmin<int64_t> (step, blinkPeriodMs));
}
