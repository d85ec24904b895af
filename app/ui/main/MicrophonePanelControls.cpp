// Message thread: each control's road to the engine (its value stored, its
// flag raised, the loop woken, all through EngineRequests) and what the
// refresh shows of the device's record, without notification, so that nothing
// shown is ever sent back.
#include "ui/main/MicrophonePanel.h"

#include "ui/main/DisplayRules.h"
#include "ui/main/EmbeddedPicture.h"
#include "ui/main/ModeLayout.h"
#include "ui/main/ShownValue.h"
#include "ui/main/TextEntry.h"
#include "ui/widgets/SliderGesture.h"

namespace
{
    using EmbeddedPicture::transparent;
}

// Each block compares the record with `displayed`, which keeps what was last shown, and touches a
// control when the two differ or `showAll` is set. `takeChange` stands left of `|| showAll` so
// that it runs even when everything is shown again. The `coversAny` test stands left of
// `takeChange` for the opposite reason: while a control is held the change is not taken, so a
// later refresh still finds it.
void MicrophonePanel::refresh (const DeviceRecord& r, const juce::Component* field, const juce::Component* held,
                               bool showAll)
{
    using ShownValue::takeChange;
    using TextEntry::coversAny;

    if (takeChange (displayed.mode, r.mode) || showAll)
        showModeButtons (r.mode);
    if (takeChange (displayed.orientation, r.orientation) || showAll)
        showOrientation (r.orientation);
    // `showAll` has no part here. `setLocked` passes over the `field`, and since the change is now
    // taken, a later refresh with the same lock does not come back to it; `applyLock` does that
    // once typing has ended.
    if (takeChange (displayed.locked, r.locked))
        setLocked (r.locked != 0, field);
    if (takeChange (displayed.muted, r.muted) || showAll)
        muteButton.setToggleState (r.muted != 0, juce::dontSendNotification);
    // `showAll` is left out because the device never reports its pad: showing the record's value
    // again would replace the pad a click last asked for.
    if (takeChange (displayed.pad, r.pad))
        showPad (r.pad);

    // A value being typed or dragged is not pulled from under the person's
    // fingers: it is shown once they end it, unless their own value replaces it.
    if (! coversAny (held, { &mainGainSlider, &mainGainValue })
        && (takeChange (displayed.mainGain, r.mainGain) || showAll))
    {
        // Without notification the slider's `onValueChange` does not run and cannot copy to the
        // box, so both are set here.
        mainGainSlider.setValue (r.mainGain, juce::dontSendNotification);
        mainGainValue.setValue (r.mainGain, juce::dontSendNotification);
    }
    // Pattern and width wait together when any of their four controls is held, since the drawing
    // needs both. They are compared by hand because two `takeChange` calls joined by `||` would
    // skip the second whenever the first found a change, leaving the old width in `displayed`.
    if (! coversAny (held, { &patternSlider, &patternValue, &widthSlider, &widthValue })
        && (displayed.pattern != r.pattern || displayed.width != r.width || showAll))
    {
        displayed.pattern = r.pattern;
        displayed.width = r.width;
        patternSlider.setValue (r.pattern, juce::dontSendNotification);
        patternValue.setValue (r.pattern, juce::dontSendNotification);
        widthSlider.setValue (r.width, juce::dontSendNotification);
        widthValue.setValue (r.width, juce::dontSendNotification);
        showPolarPatterns (r.pattern, r.width);
    }
    if (! coversAny (held, { &makeUpGainSlider, &makeUpGainValue })
        && (takeChange (displayed.makeUpGain, r.makeUpGain) || showAll))
    {
        makeUpGainSlider.setValue (r.makeUpGain, juce::dontSendNotification);
        makeUpGainValue.setValue (r.makeUpGain, juce::dontSendNotification);
    }
    // One slider shows the level of the mode on screen; each mode keeps its own.
    const bool levelHeld = coversAny (held, { &levelSlider, &levelValue });
    // The mode is tested first, so a level that changes while its mode is off screen is not taken
    // and is still found when the mode returns. A change of mode alone, with both levels as last
    // shown, does not pass this test; `applyModeView` shows the level then.
    if (r.mode == DeviceMode::unprocessed && ! levelHeld
        && (takeChange (displayed.levelUnprocessed, r.levelUnprocessed) || showAll))
    {
        levelSlider.setValue (r.levelUnprocessed, juce::dontSendNotification);
        levelValue.setValue (r.levelUnprocessed, juce::dontSendNotification);
    }
    if (r.mode == DeviceMode::pattern && ! levelHeld
        && (takeChange (displayed.levelPattern, r.levelPattern) || showAll))
    {
        levelSlider.setValue (r.levelPattern, juce::dontSendNotification);
        levelValue.setValue (r.levelPattern, juce::dontSendNotification);
    }
    // A layout above 3 is taken as seen but `showOutputLayout` leaves the old one on screen, so it
    // is not tried again at each refresh unless `showAll` is set.
    if (takeChange (displayed.outputLayout, r.outputLayout) || showAll)
        showOutputLayout (r.outputLayout);
    if (takeChange (displayed.ambisonicFuMa, r.ambisonicFuMa) || showAll)
        showAmbisonicFormat (r.ambisonicFuMa);
    showOrientationAngles (r, held, showAll);
}

void MicrophonePanel::showOrientationAngles (const DeviceRecord& r, const juce::Component* held, bool showAll)
{
    using ShownValue::takeChange;
    using TextEntry::coversAny;

    // The knob draws tilt the other way up from its value box.
    bool turned = false;
    // Each angle is held back on its own: while the person drags rotation, new tilt and roll
    // values still appear.
    if (! coversAny (held, { &rotationValue, &rotationKnob })
        && (takeChange (displayed.rotation, r.rotation) || showAll))
    {
        rotationValue.setValue (r.rotation, juce::dontSendNotification);
        rotationKnob.setValue (r.rotation, juce::dontSendNotification);
        turned = true;
    }
    if (! coversAny (held, { &tiltValue, &tiltKnob }) && (takeChange (displayed.tilt, r.tilt) || showAll))
    {
        tiltValue.setValue (r.tilt, juce::dontSendNotification);
        // A tilt of 30 in the record gives 30 in the box and -30 on the knob.
        tiltKnob.setValue (-r.tilt, juce::dontSendNotification);
        turned = true;
    }
    if (! coversAny (held, { &rollValue, &rollKnob }) && (takeChange (displayed.roll, r.roll) || showAll))
    {
        rollValue.setValue (r.roll, juce::dontSendNotification);
        rollKnob.setValue (r.roll, juce::dontSendNotification);
        turned = true;
    }
    // The preview reads the knobs, so it is drawn after they are set, and once however many angles
    // changed.
    if (turned)
        showOrientationPreview();
}

void MicrophonePanel::showPolarPatterns (float pattern, float width)
{
    // Nothing is stored or sent here, so both the refresh and a moving slider can call it.
    const auto patterns = DisplayRules::polarPatterns (pattern, width);
    patternDrawer.setPatterns (patterns.left, patterns.right);
}

// The handlers keep references to the two sliders and to the request's value, so all three must
// live as long as the handlers can run.
void MicrophonePanel::pairWithValueBox (juce::Slider& slider, juce::Slider& box, int flag, std::atomic<float>& field)
{
    // Slider and value box show one value; the device hears it when a gesture on either ends having changed it.
    slider.onValueChange = [&slider, &box] { box.setValue (slider.getValue(), juce::dontSendNotification); };
    // Each copy is made without notification; otherwise slider and box would keep calling each
    // other's handlers.
    box.onValueChange = [&slider, &box] { slider.setValue (box.getValue(), juce::dontSendNotification); };
    // The slider's value goes out even when the box was edited, so the box's copy into the slider
    // has to come first. The value sent is therefore held to the slider's own range and step.
    auto send = [this, &slider, flag, &field] { requests.send (flag, field, slider.getValue()); };
    SliderGesture::sendChanges (slider, send);
    SliderGesture::sendChanges (box, send);
}

void MicrophonePanel::connectSliders()
{
    pairWithValueBox (mainGainSlider, mainGainValue, RequestFlags::mainGain, requests.values.mainGain);
    pairWithValueBox (levelSlider, levelValue, RequestFlags::level, requests.values.level);
    pairWithValueBox (makeUpGainSlider, makeUpGainValue, RequestFlags::makeUpGain, requests.values.makeUpGain);
    pairWithValueBox (patternSlider, patternValue, RequestFlags::pattern, requests.values.pattern);
    pairWithValueBox (widthSlider, widthValue, RequestFlags::width, requests.values.width);

    // The drawer follows the pattern and width sliders as they move (not their value boxes).
    for (auto* slider : { &patternSlider, &widthSlider })
        slider->onValueChange = [this, copyToBox = slider->onValueChange] {
            // This is the handler `pairWithValueBox` installed, captured before it is replaced.
            // The pairing above must come first: an empty function captured here would throw when
            // called, and leaving out the call would stop the box following the slider.
            copyToBox();
            // A box edit sets its slider without notification and so does not get here; the
            // drawing catches up when the refresh shows the device's new value.
            showPolarPatterns ((float) patternSlider.getValue(), (float) widthSlider.getValue());
        };
}

void MicrophonePanel::showPad (std::uint32_t pad)
{
    // The index picks a picture without a check, so `padIndex` has to return 0 to 2 for whatever
    // pad it is given.
    const int index = DisplayRules::padIndex (pad);
    const auto& image = padButtonImages[(size_t) index];
    EmbeddedPicture::showOnButton (padButton, image);
    for (int k = 0; k < 3; ++k)
        padDots[(size_t) k].setColour (juce::TextButton::buttonColourId, k == index ? look.accentGreen : look.textGrey);
}

void MicrophonePanel::connectPad()
{
    padButton.onClick = [this] {
        // The device never reports its pad, so the step starts from the pad last asked for.
        auto& pad = requests.values.pad;
        // When there is no next pad the stored value stays as it was, and the request below is
        // raised with it all the same.
        if (auto next = DisplayRules::nextPad (pad.load()))
            pad.store (*next);
        // Raised after the store, so that the engine loop it wakes finds the new pad.
        requests.raise (RequestFlags::pad);
        showPad (pad.load());
    };
    for (std::uint32_t k = 0; k < padDots.size(); ++k)
        padDots[k].onClick = [this, k] {
            // A dot asks for its own index outright, without stepping. The value is stored with
            // the request, so the next click on the pad button goes on from this dot.
            requests.send (RequestFlags::pad, requests.values.pad, k);
            showPad (k);
        };
}

void MicrophonePanel::connectMute()
{
    // The device hears the state the button shows after the click: its record
    // may not have heard an earlier click's answer yet.
    muteButton.onClick = [this] {
        const bool muted = ! muteButton.getToggleState();
        // Set before any answer arrives, so two quick clicks on an unmuted device send true, then
        // false. With a notification the button would run this click handler again.
        muteButton.setToggleState (muted, juce::dontSendNotification);
        requests.send (RequestFlags::muted, requests.values.muted, muted);
    };
}

void MicrophonePanel::connectModeRow()
{
    // This lock belongs to the panel alone: nothing is sent, and `chooseMode` is what reads it.
    // The device's own lock goes through `setLocked` and leaves `controlsLocked` as it is.
    lockButton.onClick = [this] {
        lockButton.setToggleState (! lockButton.getToggleState(), juce::dontSendNotification);
        controlsLocked = lockButton.getToggleState();
    };
    // The order must match the picture pairs in `modeButtonImages` and the index `modeButtonIndex`
    // gives, or a click would choose one mode while another button lights.
    const DeviceMode buttonModes[] = {
        DeviceMode::unprocessed, DeviceMode::ambisonics, DeviceMode::surround, DeviceMode::pattern
    };
    // The mode is captured by value because `buttonModes` is gone once this method returns.
    for (size_t i = 0; i < modeButtons.size(); ++i)
        modeButtons[i].onClick = [this, mode = buttonModes[i]] { chooseMode (mode); };
    twoModeHotspots[0].onClick = [this] { chooseMode (DeviceMode::unprocessed); };
    twoModeHotspots[1].onClick = [this] { chooseMode (DeviceMode::pattern); };
}

void MicrophonePanel::chooseMode (DeviceMode mode)
{
    // Both the four buttons and the two hotspots come through here, so this one test holds for
    // each of them, before anything is sent or laid out.
    if (controlsLocked)
        return;
    // The record is read for its model; its mode may still be the old one, so the layout below
    // uses the mode just chosen.
    const auto record = owner.getSelectedDeviceRecord();
    requests.send (RequestFlags::mode, requests.values.mode, mode);
    owner.updateControlsForMode (mode, record.model);
}

void MicrophonePanel::showModeButtons (DeviceMode mode)
{
    // An index that matches no button leaves all four showing their off picture.
    const int selected = DisplayRules::modeButtonIndex (mode);
    for (size_t i = 0; i < modeButtons.size(); ++i)
    {
        // Pictures lie in off and on pairs: surround is button 2 and takes pictures 4 and 5.
        const auto& off = modeButtonImages[2 * i];
        const auto& on = modeButtonImages[2 * i + 1];
        const bool isSelected = (int) i == selected;
        // Hovering shows the same picture as rest, and pressing shows the on picture. The first
        // `false` keeps the size the layout gave the button, and the closing 0.0f lets transparent
        // parts of the picture take clicks too.
        modeButtons[i].setImages (false,
                                  true,
                                  false,
                                  isSelected ? on : off,
                                  1.0f,
                                  transparent,
                                  isSelected ? on : off,
                                  1.0f,
                                  transparent,
                                  on,
                                  1.0f,
                                  transparent,
                                  0.0f);
    }
}

void MicrophonePanel::setLocked (bool locked, const juce::Component* field)
{
    // The device's lock: its controls here, the lock button itself included, take no input while it holds.
    const bool enabled = ! locked;
    std::vector<juce::Component*> locking { &twoModeSelector, &micPanel,       &muteButton,       &padButton,
                                            &outputPanel,     &processedPanel, &orientationButton };
    for (auto& dot : padDots)
        locking.push_back (&dot);
    for (auto& dot : orientationDots)
        locking.push_back (&dot);
    for (auto* c : { (juce::Component*) &mainGainSlider,
                     (juce::Component*) &mainGainValue,
                     (juce::Component*) &levelSlider,
                     (juce::Component*) &levelValue })
        locking.push_back (c);
    for (size_t i = 0; i < meters.size(); ++i)
    {
        locking.push_back (&meters[i]);
        locking.push_back (&peakLights[i]);
    }
    // The casts give the braced list a single element type, which drawer, slider and button
    // pointers would not have by themselves.
    for (auto* c : { (juce::Component*) &patternDrawer,
                     (juce::Component*) &patternSlider,
                     (juce::Component*) &patternValue,
                     (juce::Component*) &widthSlider,
                     (juce::Component*) &widthValue,
                     (juce::Component*) &makeUpGainSlider,
                     (juce::Component*) &makeUpGainValue,
                     (juce::Component*) &twoModeHotspots[0],
                     (juce::Component*) &twoModeHotspots[1] })
        locking.push_back (c);
    for (auto& button : modeButtons)
        locking.push_back (&button);
    locking.push_back (&layoutCombo);
    // With the button disabled, the person cannot change `controlsLocked` while the device is
    // locked.
    locking.push_back (&lockButton);
    // Disabling the field a person types into would end it: it follows the lock when they end it.
    for (auto* c : locking)
        if (! TextEntry::covers (field, *c))
            c->setEnabled (enabled);
}

// Works from the lock the last refresh took, so it needs no record and can be repeated without
// harm.
void MicrophonePanel::applyLock (const juce::Component* field) { setLocked (displayed.locked != 0, field); }

void MicrophonePanel::connectOrientation()
{
    orientationButton.onClick = [this] {
        // Read at each click, not once when connecting, because the selected device can change in
        // between.
        const auto record = owner.getSelectedDeviceRecord();
        const bool fourth = ModeLayout::supportsFourthOrientation (record.model, record.firmwareVersion());
        // One step on from what the button shows: the record may not have heard an earlier click's answer yet.
        if (auto next = DisplayRules::nextOrientation (orientationShown, fourth))
            requests.values.orientation.store (*next);
        requests.raise (RequestFlags::orientation);
        // This also moves `orientationShown` on, which is what makes a second quick click step
        // from the first one's result.
        showOrientation (requests.values.orientation.load());
    };
    for (std::uint32_t k = 0; k < orientationDots.size(); ++k)
        orientationDots[k].onClick = [this, k] {
            requests.send (RequestFlags::orientation, requests.values.orientation, k);
            showOrientation (k);
        };

    // A value box and its knob show one angle (the knob draws tilt the other way up);
    // the device hears the three angles when a gesture on either ends having changed it.
    struct Angle
    {
        // The references let each handler keep its own copy of the `Angle` after the loop ends and
        // still reach the panel's sliders.
        juce::Slider& box;
        juce::Slider& knob;
        // Being 1 or -1, the sign is its own inverse and serves both ways: a tilt of 20 typed in
        // the box sets the knob to -20, and a knob dragged to -35 sets the box to 35.
        double knobSign;
        int flag;
    };
    for (auto angle : { Angle { rotationValue, rotationKnob, 1.0, RequestFlags::rotation },
                        Angle { tiltValue, tiltKnob, -1.0, RequestFlags::tilt },
                        Angle { rollValue, rollKnob, 1.0, RequestFlags::roll } })
    {
        SliderGesture::sendChanges (angle.box, [this, angle] {
            // The knob is set before the preview, which reads the knobs; the sending reads the
            // boxes.
            angle.knob.setValue (angle.knobSign * angle.box.getValue(), juce::dontSendNotification);
            showOrientationPreview();
            sendOrientationAngles (angle.flag);
        });
        // A knob follows the mouse continuously; the device hears only the end of the gesture.
        angle.knob.onValueChange = [this, angle] {
            // The box must follow every move, since `sendOrientationAngles` takes its value from
            // the box when the gesture ends.
            angle.box.setValue (angle.knobSign * angle.knob.getValue(), juce::dontSendNotification);
            showOrientationPreview();
        };
        SliderGesture::sendChanges (angle.knob, [this, angle] { sendOrientationAngles (angle.flag); });
    }
}

void MicrophonePanel::sendOrientationAngles (int flag)
{
    // The device takes the three angles together, whichever of them moved.
    requests.values.rotation.store ((float) rotationValue.getValue());
    // Taken from the box because the tilt knob holds the opposite sign.
    requests.values.tilt.store ((float) tiltValue.getValue());
    requests.values.roll.store ((float) rollValue.getValue());
    // The flag names the angle that moved, and is raised after all three stores so that the woken
    // loop does not read a mixture of new and old angles.
    requests.raise (flag);
}

void MicrophonePanel::showOrientation (std::uint32_t orientation)
{
    orientationShown = orientation;
    // Used unchecked to pick one of four pictures, so it has to lie between 0 and 3.
    const int index = DisplayRules::orientationIndex (orientation);
    EmbeddedPicture::showOnButton (orientationButton, orientationImages[(size_t) index]);

    const auto record = owner.getSelectedDeviceRecord();
    // Multiplying before dividing keeps the integer arithmetic from falling to zero: a channel of
    // 140 becomes 100. The alpha is unchanged.
    const auto dimGrey = juce::Colour ((juce::uint8) (look.textGrey.getRed() * 5 / 7),
                                       (juce::uint8) (look.textGrey.getGreen() * 5 / 7),
                                       (juce::uint8) (look.textGrey.getBlue() * 5 / 7),
                                       look.textGrey.getAlpha());
    for (int k = 0; k < 4; ++k)
    {
        auto colour = k == index ? look.accentBlue : look.textGrey;
        // The fourth dot is dimmed when the device lacks that orientation, except when it is the
        // chosen one, which stays blue.
        if (k == 3 && index != 3 && ! ModeLayout::supportsFourthOrientation (record.model, record.firmwareVersion()))
            colour = dimGrey;
        orientationDots[(size_t) k].setColour (juce::TextButton::buttonColourId, colour);
    }
}

// `setItemEnabled` takes an item ID, not the zero-based index that `showOutputLayout` uses.
void MicrophonePanel::showFourthOrientationSupport (bool supported) { layoutCombo.setItemEnabled (4, supported); }

void MicrophonePanel::showOrientationPreview()
{
    // Each icon turns about its own centre: tilt, rotation, roll.
    const double angles[] = { tiltKnob.getValue(), rotationKnob.getValue(), rollKnob.getValue() };
    for (size_t i = 0; i < orientationIcons.size(); ++i)
    {
        auto& icon = orientationIcons[i];
        // `getBounds` leaves out the component's transform, so repeated previews do not add up.
        // The centre is in the parent's coordinates: once an icon is moved, the preview has to be
        // drawn again to turn about the new place.
        const auto bounds = icon.getBounds();
        const float cx = (float) (bounds.getX() + bounds.getWidth() / 2);
        const float cy = (float) (bounds.getY() + bounds.getHeight() / 2);
        icon.setTransform (juce::AffineTransform::rotation (juce::degreesToRadians ((float) angles[i]), cx, cy));
    }
}

void MicrophonePanel::connectOutputFormat()
{
    layoutCombo.onChange = [this] {
        // With nothing selected the index is -1, which goes out as 0.
        requests.send (RequestFlags::outputLayout,
                       requests.values.outputLayout,
                       juce::jmax (0, layoutCombo.getSelectedItemIndex()));
    };
    formatCombo.onChange = [this] {
        requests.send (RequestFlags::ambisonicFuMa,
                       requests.values.ambisonicFuMa,
                       juce::jmax (0, formatCombo.getSelectedItemIndex()));
    };
}

void MicrophonePanel::showOutputLayout (std::uint32_t layout)
{
    // The value is unsigned, so one comparison keeps it within the four pictures of each array.
    if (layout > 3)
        return;
    layoutChannelLabels.setImage (layoutLabelImages[layout]);
    layoutDiagram.setImage (layoutDiagramImages[layout]);
    layoutCombo.setSelectedItemIndex ((int) layout, juce::dontSendNotification);
}

void MicrophonePanel::showAmbisonicFormat (std::uint32_t format)
{
    // There are two formats, 0 and 1, each with its own channel order picture.
    if (format > 1)
        return;
    channelOrderLabel.setImage (channelOrderImages[format]);
    formatCombo.setSelectedItemIndex ((int) format, juce::dontSendNotification);
}
