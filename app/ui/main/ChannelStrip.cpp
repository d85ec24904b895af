// Message thread.
#include "ui/main/ChannelStrip.h"

#include "ui/main/DisplayRules.h"
#include "ui/main/EmbeddedPicture.h"
#include "ui/main/ValueBox.h"
#include "ui/widgets/SliderGesture.h"

#include <BinaryData.h>

namespace
{
    using EmbeddedPicture::picture;
}

// --- TopSlider ---------------------------------------------------------------------

void TopSlider::mouseDown (const juce::MouseEvent& event)
{
    // A press on the box counts as a press on the knob, so the event is converted to the knob's
    // coordinates first; the knob measures the drag from there. The second press of a double click
    // stays with the box, as does every press when no target is set.
    if (target == nullptr || event.getNumberOfClicks() == 2)
        juce::Slider::mouseDown (event);
    else
        target->mouseDown (event.getEventRelativeTo (target));
}

void TopSlider::mouseDrag (const juce::MouseEvent& event)
{
    if (target == nullptr)
        juce::Slider::mouseDrag (event);
    else
        target->mouseDrag (event.getEventRelativeTo (target));
}

void TopSlider::mouseUp (const juce::MouseEvent& event)
{
    // The same test as in mouseDown, so the release reaches whichever slider took the press. A
    // knob that got a press but no release would never end its drag.
    if (target == nullptr || event.getNumberOfClicks() == 2)
        juce::Slider::mouseUp (event);
    else
        target->mouseUp (event.getEventRelativeTo (target));
}

// --- ChannelStrip --------------------------------------------------------------------

ChannelStrip::ChannelStrip (Owner& ownerToUse) : owner (ownerToUse)
{
    // Set before the children are added. They have no look of their own here and find this one
    // through their parent.
    setLookAndFeel (&lookAndFeel);

    // In each pair index 0 is the picture for off and index 1 the one for on.
    linkImages = { picture (BinaryData::Link_0_png, BinaryData::Link_0_pngSize),
                   picture (BinaryData::Link_1_png, BinaryData::Link_1_pngSize) };
    phantomImages = { picture (BinaryData::_48V_0_png, BinaryData::_48V_0_pngSize),
                      picture (BinaryData::_48V_1_png, BinaryData::_48V_1_pngSize) };
    muteImages = { picture (BinaryData::Mute_0_png, BinaryData::Mute_0_pngSize),
                   picture (BinaryData::Mute_1_png, BinaryData::Mute_1_pngSize) };
    polarityImages = { picture (BinaryData::Phase_0_png, BinaryData::Phase_0_pngSize),
                       picture (BinaryData::Phase_1_png, BinaryData::Phase_1_pngSize) };
    limiterImages = { picture (BinaryData::Lim_0_png, BinaryData::Lim_0_pngSize),
                      picture (BinaryData::Lim_1_png, BinaryData::Lim_1_pngSize) };
    // Indexed by the channel's entry in highPassStates, so the order here must match the states 0
    // to 3.
    highPassImages = { picture (BinaryData::HPF_0_png, BinaryData::HPF_0_pngSize),
                       picture (BinaryData::HPF_1_png, BinaryData::HPF_1_pngSize),
                       picture (BinaryData::HPF_2_png, BinaryData::HPF_2_pngSize),
                       picture (BinaryData::HPF_3_png, BinaryData::HPF_3_pngSize) };

    // Each channel gets a column 88 pixels wide: channel 3 starts at x = 264, and the eighth
    // column ends at 704.
    for (int i = 0; i < channelCount; ++i)
    {
        const int x = i * columnWidth;
        const auto c = (size_t) i;

        auto& name = nameLabels[c];
        name.setText ("Channel Name", juce::dontSendNotification);
        // An edit refused before the device has given any names returns to this placeholder.
        sentNames[c] = name.getText();
        name.setBounds (x, 186, 88, 28);
        name.setColour (juce::Label::textColourId, lookAndFeel.textGrey);
        name.setJustificationType (juce::Justification::centred);
        // A double click opens the editor, a single click does not. The last argument keeps the
        // typed text when the editor loses focus, so clicking elsewhere ends the edit as a change,
        // not as a cancel.
        name.setEditable (false, true, false);
        name.onTextChange = [this, i] { channelNameEdited (i); };
        // The owner is told first, so it notes the device before the text can change. `name`
        // refers to the array element, not to a local of this loop, so the reference stays valid
        // for the label's whole life.
        name.onEditorShow = [this, &name, i] {
            owner.channelNameEditBegins (i);
            if (auto* editor = name.getCurrentTextEditor())
                fitNameEditor (*editor);
        };
        addAndMakeVisible (name);

        setupImageButton (linkButtons[c], linkImages[0], linkImages[1]);
        linkButtons[c].setBounds (x + 7, 222, 20, 20);
        setupImageButton (phantomButtons[c], phantomImages[0], phantomImages[1]);
        phantomButtons[c].setBounds (x + 34, 222, 20, 20);
        setupImageButton (muteButtons[c], muteImages[0], muteImages[1]);
        muteButtons[c].setBounds (x + 61, 222, 20, 20);
        // These two pictures only serve until the first updateHighPassButton, which replaces both
        // with the one for the current state.
        setupImageButton (highPassButtons[c], highPassImages[0], highPassImages[1]);
        highPassButtons[c].setBounds (x + 5, 248, 24, 43);
        setupImageButton (polarityButtons[c], polarityImages[0], polarityImages[1]);
        polarityButtons[c].setBounds (x + 34, 250, 20, 20);
        setupImageButton (limiterButtons[c], limiterImages[0], limiterImages[1]);
        limiterButtons[c].setBounds (x + 61, 250, 20, 20);

        auto& trim = trimSliders[c];
        trim.setSliderStyle (juce::Slider::LinearHorizontal);
        trim.setTextBoxStyle (juce::Slider::NoTextBox, false, 75, 25);
        trim.getProperties().set ("squareTrackEnd", true);
        // The slider and its value box need the same range and step, since each copies its value
        // to the other; a narrower one would clip the copy.
        trim.setRange (-3.0, 3.0, 0.1);
        trim.setColour (juce::Slider::thumbColourId, lookAndFeel.accentBlue);
        trim.setColour (juce::Slider::trackColourId, lookAndFeel.accentBlue);
        trim.setColour (juce::Slider::backgroundColourId, lookAndFeel.darkGrey);
        SliderGesture::sendChanges (trim, [this, i] { owner.requestTrimChange (i); });
        trim.addListener (this);
        addAndMakeVisible (trim);

        setupValueBox (trimValues[c], -3.0, 3.0, 0.1);
        // The owner reads the trim back through getTrim, which asks the slider and not this box.
        // An edit in the box counts because sliderValueChanged copies it to the slider.
        SliderGesture::sendChanges (trimValues[c], [this, i] { owner.requestTrimChange (i); });

        auto& knob = gainKnobs[c];
        knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 75, 25);
        knob.setRange (-8.0, 54.0, 1.0);
        knob.setColour (juce::Slider::backgroundColourId, juce::Colour (0xffff00ff));
        knob.setColour (juce::Slider::thumbColourId, lookAndFeel.accentGreen);
        knob.setColour (juce::Slider::rotarySliderFillColourId, lookAndFeel.accentGreen);
        knob.setColour (juce::Slider::rotarySliderOutlineColourId, lookAndFeel.darkGrey);
        SliderGesture::sendChanges (knob, [this, i] { owner.requestChannelGainChange (i); });
        knob.addListener (this);
        addAndMakeVisible (knob);

        gainValues[c] = std::make_unique<TopSlider>();
        auto& box = *gainValues[c];
        // A plain pointer that stays valid: gainKnobs is declared before gainValues, so the boxes
        // are destroyed before the knobs they point to.
        box.target = &knob;
        setupValueBox (box, -8.0, 54.0, 1.0);
        box.setColour (juce::Slider::textBoxTextColourId, lookAndFeel.textGrey);
        SliderGesture::sendChanges (box, [this, i] { owner.requestChannelGainChange (i); });

        // The meters get their place here and not in resized, which reads these bounds to work out
        // the click areas.
        preampMeters[c].setBounds (x + 28, 0, 32, 172);
        addAndMakeVisible (preampMeters[c]);
    }
}

// The base class outlives the members, so the component must let go of the look before that member
// is destroyed.
ChannelStrip::~ChannelStrip() { setLookAndFeel (nullptr); }

void ChannelStrip::fitNameEditor (juce::TextEditor& editor)
{
    // Centred where the name was shown; a name wider than the box starts at the
    // box's left edge and scrolls to the caret, so no character is cut at the left.
    auto fit = [&editor] {
        // The text and the indent on both sides must fit the editor. With an editor 88 pixels wide
        // and an indent of 4, a name up to 80 pixels wide is centred and a wider one starts at the
        // left.
        const bool fits =
            editor.getFont().getStringWidth (editor.getText()) + 2 * editor.getLeftIndent() <= editor.getWidth();
        editor.setJustification (fits ? juce::Justification::centred : juce::Justification::centredLeft);
    };
    // Run once for the name already in the editor, then again on each change, so the alignment can
    // switch while the user types. The editor itself keeps the function, so the captured reference
    // cannot outlive it.
    fit();
    editor.onTextChange = fit;
    // The whole name selected with the caret after it: at its start the caret
    // would cover the first character's left edge.
    editor.setCaretPosition (0);
    editor.setHighlightedRegion ({ 0, editor.getTotalNumChars() });
}

void ChannelStrip::setupImageButton (juce::ImageButton& button, const juce::Image& normal, const juce::Image& down)
{
    // JUCE flips the toggle state before it calls the listeners, so in buttonClicked the getters
    // already give the new state.
    button.setClickingTogglesState (true);
    EmbeddedPicture::setPictures (button, normal, noImage, down, false);
    button.addListener (this);
    addAndMakeVisible (button);
}

void ChannelStrip::setupValueBox (juce::Slider& box, double minimum, double maximum, double step)
{
    styleValueBox (box, lookAndFeel, minimum, maximum, step, " dB");
    // The listener is what keeps the box and its slider or knob equal, through sliderValueChanged.
    box.addListener (this);
    addAndMakeVisible (box);
}

void ChannelStrip::resized()
{
    for (int i = 0; i < channelCount; ++i)
    {
        const int x = i * columnWidth;
        const auto c = (size_t) i;
        trimSliders[c].setBounds (x + 9, 384, 70, 15);
        trimValues[c].setBounds (x + 33, 366, 50, 14);
        gainKnobs[c].setBounds (x, 281, 88, 88);
        // The box lies over the middle of the knob: both are centred at x + 44, 325. It was added
        // after the knob, so it gets the mouse there and has to pass presses on.
        gainValues[c]->setBounds (x + 19, 318, 50, 14);
        const auto meter = preampMeters[c].getBounds();
        // Only the top 34 pixels of a meter react to a click. For channel 1 the meter starts at 88
        // + 28 = 116, so its area runs from 116 to 148 across.
        meterAreas[c] = { meter.getX(), 0, meter.getWidth(), 34 };
    }
}

void ChannelStrip::mouseDown (const juce::MouseEvent& event)
{
    // The areas are in the strip's coordinates, while the event may come in those of another
    // component.
    const auto position = event.getEventRelativeTo (this).getPosition();
    for (const auto& area : meterAreas)
    {
        if (area.contains (position))
        {
            // A click on one meter's area resets the held peaks of all eight channels, not just
            // its own.
            for (auto& meter : preampMeters)
                meter.resetPeak();
            return;
        }
    }
}

void ChannelStrip::buttonClicked (juce::Button* button)
{
    // Finds the channel by comparing addresses. A channel without a match goes on to the next
    // through `continue`; the first match raises one request and returns.
    for (int i = 0; i < channelCount; ++i)
    {
        const auto c = (size_t) i;
        // Link has no request of its own: the owner stores gain and link together under the gain
        // request.
        if (button == &linkButtons[c])
            owner.requestChannelGainChange (i);
        else if (button == &phantomButtons[c] || button == &muteButtons[c])
            owner.requestPhantomMuteChange (i);
        else if (button == &highPassButtons[c])
        {
            // Each click moves one state on and wraps, 0, 1, 2, 3 and back to 0. The state must
            // change before the request, because the owner reads it through getHighPass.
            highPassStates[c] = (highPassStates[c] + 1) % 4;
            updateHighPassButton (i);
            owner.requestHighPassChange (i);
        }
        else if (button == &polarityButtons[c])
            owner.requestPolarityChange (i);
        else if (button == &limiterButtons[c])
            owner.requestLimiterChange (i);
        else
            continue;
        return;
    }
}

// Copies a change to the other control of the pair. The copy is silent; with a notification the
// two would keep calling each other back.
void ChannelStrip::sliderValueChanged (juce::Slider* slider)
{
    for (size_t c = 0; c < (size_t) channelCount; ++c)
    {
        if (slider == &trimSliders[c])
            trimValues[c].setValue (slider->getValue(), juce::dontSendNotification);
        else if (slider == &trimValues[c])
            trimSliders[c].setValue (slider->getValue(), juce::dontSendNotification);
        else if (slider == &gainKnobs[c])
            gainValues[c]->setValue (slider->getValue(), juce::dontSendNotification);
        else if (slider == gainValues[c].get())
            gainKnobs[c].setValue (slider->getValue(), juce::dontSendNotification);
    }
}

void ChannelStrip::channelNameEdited (int channel)
{
    auto& label = nameLabels[(size_t) channel];
    // An empty text means the name is acceptable; otherwise it is the reason shown to the user.
    const auto error = DisplayRules::channelNameError (label.getText());
    if (error.isNotEmpty())
    {
        // Put back without notification, or the restored name would come through here as another
        // edit.
        label.setText (sentNames[(size_t) channel], juce::dontSendNotification);
        owner.refuseEntry ("Channel name not changed", error);
        return;
    }
    // Updated as soon as the name is handed over, without waiting for the device, so a later
    // refused edit returns to this name and not to an older one.
    sentNames[(size_t) channel] = label.getText();
    owner.requestChannelNameChange (channel);
}

void ChannelStrip::updateHighPassButton (int channel)
{
    // The same picture serves for normal and down, so the button's own toggle state, which flips
    // with each click, does not show.
    const auto& image = highPassImages[(size_t) highPassStates[(size_t) channel]];
    EmbeddedPicture::setPictures (highPassButtons[(size_t) channel], image, noImage, image, false);
}

void ChannelStrip::setSampleRate (int rateHz)
{
    sampleRate = rateHz;
    // The high-pass buttons show up to and including 48 kHz: 44100 shows them, 96000 hides them.
    for (auto& button : highPassButtons)
        button.setVisible (rateHz <= 48000);
}

void ChannelStrip::setChannelNames (const std::vector<std::string>& names)
{
    // A shorter list leaves the remaining labels as they are, and names beyond the eighth are
    // ignored.
    for (size_t i = 0; i < names.size() && i < (size_t) channelCount; ++i)
    {
        // The user's unfinished edit wins; the refresh shows the name again once it is sent.
        if (nameLabels[i].isBeingEdited())
            continue;
        const auto text = juce::String::fromUTF8 (names[i].c_str());
        nameLabels[i].setText (text, juce::dontSendNotification);
        // The device's name becomes the one a refused edit returns to. A label skipped above keeps
        // its earlier one.
        sentNames[i] = text;
    }
}

// While an editor is open this still gives the text from before the edit, as a label takes the
// typed text only when the edit ends.
juce::String ChannelStrip::getChannelName (int channel) const { return nameLabels[(size_t) channel].getText(); }

void ChannelStrip::setGain (double gainDb, int channel)
{
    gainKnobs[(size_t) channel].setValue (gainDb, juce::sendNotificationAsync);
    gainValues[(size_t) channel]->setValue (gainDb, juce::sendNotificationAsync);
}

// The knob holds the value that counts; the box only mirrors it.
double ChannelStrip::getGain (int channel) const { return gainKnobs[(size_t) channel].getValue(); }

void ChannelStrip::setTrim (double trimDb, int channel)
{
    // Set silently, so showing the device's trim raises no request. No listener runs to mirror it
    // either, which is why both controls are set here.
    trimSliders[(size_t) channel].setValue (trimDb, juce::dontSendNotification);
    trimValues[(size_t) channel].setValue (trimDb, juce::dontSendNotification);
}

double ChannelStrip::getTrim (int channel) const { return trimSliders[(size_t) channel].getValue(); }

void ChannelStrip::setLink (bool on, int channel)
{
    // No notification, here and in the other toggle setters below: showing the device's state must
    // not reach buttonClicked and go back out as a user's change.
    linkButtons[(size_t) channel].setToggleState (on, juce::dontSendNotification);
}
bool ChannelStrip::getLink (int channel) const { return linkButtons[(size_t) channel].getToggleState(); }
void ChannelStrip::setPhantomPower (bool on, int channel)
{
    phantomButtons[(size_t) channel].setToggleState (on, juce::dontSendNotification);
}
bool ChannelStrip::getPhantomPower (int channel) const { return phantomButtons[(size_t) channel].getToggleState(); }
void ChannelStrip::setMute (bool on, int channel)
{
    muteButtons[(size_t) channel].setToggleState (on, juce::dontSendNotification);
}
bool ChannelStrip::getMute (int channel) const { return muteButtons[(size_t) channel].getToggleState(); }
void ChannelStrip::setPolarity (bool on, int channel)
{
    polarityButtons[(size_t) channel].setToggleState (on, juce::dontSendNotification);
}
bool ChannelStrip::getPolarity (int channel) const { return polarityButtons[(size_t) channel].getToggleState(); }
void ChannelStrip::setLimiter (bool on, int channel)
{
    limiterButtons[(size_t) channel].setToggleState (on, juce::dontSendNotification);
}
bool ChannelStrip::getLimiter (int channel) const { return limiterButtons[(size_t) channel].getToggleState(); }

void ChannelStrip::setHighPass (int hz, int channel)
{
    // A frequency with no matching state leaves the channel's state alone: one in state 2 stays in
    // 2 and shows that picture again.
    if (auto state = DisplayRules::highPassStateFor (hz))
        highPassStates[(size_t) channel] = *state;
    updateHighPassButton (channel);
}

int ChannelStrip::getHighPass (int channel) const
{
    // Gives the frequency, not the state number; the owner turns it back into a state before
    // storing it.
    return DisplayRules::highPassHzFor (highPassStates[(size_t) channel]);
}

void ChannelStrip::setMeterLevel (int channel, float levelDb) { preampMeters[(size_t) channel].setLevel (levelDb); }
