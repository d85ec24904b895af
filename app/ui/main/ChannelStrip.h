// Message thread. The eight channels of the preamplifier view; the event-loop
// thread sees their values only through what the owner stores in the engine's
// control-value block when it raises a request.
#pragma once

#include "ui/look/Brolix_LookAndFeel.h"
#include "ui/widgets/FieldLabel.h"
#include "ui/widgets/MicPreMeter.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

/** A value box that turns its gain knob: mouse presses and drags go to the
    target; a double click edits the value as a slider's box does.
*/
class TopSlider : public juce::Slider
{
public:
    juce::Component* target = nullptr;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
};

class ChannelStrip : public juce::Component, private juce::Button::Listener, private juce::Slider::Listener
{
public:
    static constexpr int channelCount = 8;

    /** The requests a user's change raises; the owner stores the channel's
        values for the event-loop thread, then raises the flag.
    */
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual void requestHighPassChange (int channel) = 0;
        virtual void requestTrimChange (int channel) = 0;
        virtual void requestPolarityChange (int channel) = 0;
        virtual void requestLimiterChange (int channel) = 0;
        virtual void requestChannelGainChange (int channel) = 0;
        /** A name editor opened: the rename it may end in belongs to the device shown now. */
        virtual void channelNameEditBegins (int channel) = 0;
        virtual void requestChannelNameChange (int channel) = 0;
        virtual void requestPhantomMuteChange (int channel) = 0;
        /** A user's entry that cannot be sent, with the reason. */
        virtual void refuseEntry (const juce::String& title, const juce::String& reason) = 0;
    };

    explicit ChannelStrip (Owner& owner);

    ~ChannelStrip() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override {}
    void resized() override;

    void updateHighPassButton (int channel);
    void setSampleRate (int rateHz);
    /** Names of the device's transmit channels; a name being edited keeps the user's text. */
    void setChannelNames (const std::vector<std::string>& names);
    juce::String getChannelName (int channel) const;

    void setGain (double gainDb, int channel);
    double getGain (int channel) const;
    void setTrim (double trimDb, int channel);
    double getTrim (int channel) const;
    void setLink (bool on, int channel);
    bool getLink (int channel) const;
    void setPhantomPower (bool on, int channel);
    bool getPhantomPower (int channel) const;
    void setMute (bool on, int channel);
    bool getMute (int channel) const;
    void setPolarity (bool on, int channel);
    bool getPolarity (int channel) const;
    void setLimiter (bool on, int channel);
    bool getLimiter (int channel) const;
    void setHighPass (int hz, int channel);
    int getHighPass (int channel) const;
    void setMeterLevel (int channel, float levelDb);

private:
    // Declared first: the children below use it and go before it.
    Brolix_LookAndFeel lookAndFeel;
    Owner& owner;

public:
    // Public for the owner's display and for tests that drive the strip as a user would.
    std::array<FieldLabel, channelCount> nameLabels;
    std::array<juce::ImageButton, channelCount> linkButtons, phantomButtons, muteButtons, highPassButtons,
        polarityButtons, limiterButtons;
    std::array<juce::Slider, channelCount> trimSliders, trimValues, gainKnobs;
    std::array<std::unique_ptr<TopSlider>, channelCount> gainValues;
    std::array<MicPreMeter, channelCount> preampMeters;

private:
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void channelNameEdited (int channel);
    void setupImageButton (juce::ImageButton&, const juce::Image& normal, const juce::Image& down);
    void setupValueBox (juce::Slider&, double minimum, double maximum, double step);
    static void fitNameEditor (juce::TextEditor&);

    const int columnWidth = 88;
    std::array<juce::Image, 2> linkImages, phantomImages, muteImages, polarityImages, limiterImages;
    std::array<juce::Image, 4> highPassImages;
    std::array<int, channelCount> highPassStates {};
    std::array<juce::String, channelCount> sentNames; // a refused edit returns to this text
    std::array<juce::Rectangle<int>, channelCount> meterAreas;
    juce::Image noImage;
    int sampleRate = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStrip)
};
