// The pieces of the hold around a text field on their own: the controls set to
// rest beside it and given back exactly as they were, and the device each
// request names, the held field's included.
#include "ui/main/EngineRequests.h"
#include "ui/main/TextEntry.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    // A panel as the window's are: controls beside a slider whose value box is being typed in.
    struct Panel
    {
        juce::Component panel;
        juce::TextButton button;
        juce::TextButton lockedButton; // disabled for a reason of its own
        juce::Slider slider;           // holds the field
        juce::Label field, editableLabel, plainLabel;
        juce::ImageComponent picture;
        juce::Component group; // a plain container with a control inside
        juce::ToggleButton inGroup;

        Panel()
        {
            for (juce::Component* c : { (juce::Component*) &button,
                                        (juce::Component*) &lockedButton,
                                        (juce::Component*) &slider,
                                        (juce::Component*) &editableLabel,
                                        (juce::Component*) &plainLabel,
                                        (juce::Component*) &picture,
                                        (juce::Component*) &group })
                panel.addAndMakeVisible (c);
            slider.addAndMakeVisible (field);
            group.addAndMakeVisible (inGroup);
            editableLabel.setEditable (false, true);
            field.setEditable (true);
            lockedButton.setEnabled (false);
            picture.setAlpha (0.8f);
        }
    };
}

TEST (RestingControls, RestEverythingButTheFieldAndWakeItAsItWas)
{
    Panel p;
    RestingControls resting;
    resting.rest ({ &p.panel }, p.field);
    EXPECT_TRUE (resting.isResting());

    const struct
    {
        const char* name;
        juce::Component& component;
        bool enabled;
        float alpha;
    } whileResting[] = {
        { "the field", p.field, true, 1.0f },
        { "the slider that holds it", p.slider, true, 1.0f },
        { "a button", p.button, false, RestingControls::restingAlpha },
        { "a button disabled before", p.lockedButton, false, RestingControls::restingAlpha },
        { "an editable label", p.editableLabel, false, RestingControls::restingAlpha },
        { "a plain label", p.plainLabel, true, RestingControls::restingAlpha },
        { "a picture", p.picture, true, 0.8f },
        { "a control in a group", p.inGroup, false, RestingControls::restingAlpha }, // dimmed with its group
    };
    for (const auto& c : whileResting)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.component.isEnabled(), c.enabled);
        auto alpha = c.component.getAlpha();
        for (auto* parent = c.component.getParentComponent(); parent != &p.panel; parent = parent->getParentComponent())
            alpha *= parent->getAlpha();
        EXPECT_NEAR (alpha, c.alpha, 0.01f);
    }

    // A second call while resting takes nothing more: the wake gives back the first state.
    resting.rest ({ &p.panel }, p.field);
    resting.wake();
    EXPECT_FALSE (resting.isResting());
    EXPECT_TRUE (p.button.isEnabled());
    EXPECT_TRUE (p.editableLabel.isEnabled());
    EXPECT_TRUE (p.inGroup.isEnabled());
    EXPECT_FALSE (p.lockedButton.isEnabled()) << "a control disabled for its own reason was woken";
    EXPECT_FLOAT_EQ (p.button.getAlpha(), 1.0f);
    EXPECT_FLOAT_EQ (p.group.getAlpha(), 1.0f);
    EXPECT_NEAR (p.picture.getAlpha(), 0.8f, 0.01f);
}

// Another hand enables a resting control (the lock of a device no longer
// shown lifting): the next call rests it again, and the wake leaves it as that
// hand wanted it.
TEST (RestingControls, AControlEnabledWhileRestingRestsAgainUntilTheWake)
{
    Panel p;
    RestingControls resting;
    resting.rest ({ &p.panel }, p.field);
    p.button.setEnabled (true);
    p.lockedButton.setEnabled (true);
    resting.rest ({ &p.panel }, p.field);
    EXPECT_FALSE (p.button.isEnabled());
    EXPECT_FALSE (p.lockedButton.isEnabled());
    EXPECT_NEAR (p.button.getAlpha(), RestingControls::restingAlpha, 0.01f) << "dimmed twice";
    resting.wake();
    EXPECT_TRUE (p.button.isEnabled());
    EXPECT_TRUE (p.lockedButton.isEnabled());
    EXPECT_FLOAT_EQ (p.button.getAlpha(), 1.0f);
}

TEST (RestingControls, AControlGoneWhileRestingIsNotTouched)
{
    Panel p;
    RestingControls resting;
    auto extra = std::make_unique<juce::TextButton>();
    p.panel.addAndMakeVisible (*extra);
    resting.rest ({ &p.panel }, p.field);
    extra.reset();
    resting.wake();
    EXPECT_TRUE (p.button.isEnabled());
}

// Each request names the device it was made for: the one selected then, or
// the one a held field belongs to; a command always the one selected then.
TEST (EngineRequests, EachRequestNamesTheDeviceItWasMadeFor)
{
    ControlValues values;
    RequestFlags flags;
    int wakes = 0;
    EngineRequests requests (values, flags, [&wakes] { ++wakes; });

    values.deviceName.set ("Plindar-Amb");
    requests.raise (RequestFlags::muted);
    values.deviceName.set ("Tandi-8ch"); // picked before the loop sends it
    EXPECT_EQ (values.requestDevices.take (RequestFlags::muted), "Plindar-Amb");

    values.deviceName.set ({}); // its device gone while a field of it is held
    requests.sendTo ("QVR-Mic");
    requests.send (RequestFlags::mainGain, values.mainGain, 12.0);
    EXPECT_EQ (values.mainGain.load(), 12.0f);
    EXPECT_TRUE (flags.isRaised (RequestFlags::mainGain));
    EXPECT_EQ (values.requestDevices.take (RequestFlags::mainGain), "QVR-Mic");
    requests.raiseForSelection (RequestFlags::saveSettings);
    EXPECT_EQ (values.requestDevices.take (RequestFlags::saveSettings), "") << "a command took the held device";

    // Raised again once the selection's own again: nothing left over from before.
    requests.raise (RequestFlags::limiter (2));
    requests.sendTo ({});
    values.deviceName.set ("Tandi-8ch");
    requests.raise (RequestFlags::limiter (2));
    EXPECT_EQ (values.requestDevices.take (RequestFlags::limiter (2)), "Tandi-8ch");
    EXPECT_EQ (wakes, 5);
}
