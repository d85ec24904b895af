// The channel strip on its own, with a recording owner: which request each
// control raises, what the refresh's setters do, and which names are refused.
#include "ui/main/ChannelStrip.h"

#include "engine/ChannelNameRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace juce
{
    // The framework's own single-message dispatch (its modal loops are off here).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    // Each request is recorded as its kind and channel, such as "gain 0", so one vector comparison
    // checks kind, channel, order and count together. Polarity, limiter and the rest have words of
    // their own, while the phantom and mute buttons both arrive as "pair" and the link button
    // arrives as "gain".
    struct RecordingOwner : ChannelStrip::Owner
    {
        std::vector<std::string> requests;
        std::vector<juce::String> refusals;

        void note (const char* what, int channel)
        {
            requests.push_back (std::string (what) + " " + std::to_string (channel));
        }
        void requestHighPassChange (int c) override { note ("highPass", c); }
        void requestTrimChange (int c) override { note ("trim", c); }
        void requestPolarityChange (int c) override { note ("polarity", c); }
        void requestLimiterChange (int c) override { note ("limiter", c); }
        void requestChannelGainChange (int c) override { note ("gain", c); }
        // Leaves no record, so a test that counts requests sees the name change itself and not the
        // start of the edit.
        void channelNameEditBegins (int) override {}
        void requestChannelNameChange (int c) override { note ("name", c); }
        void requestPhantomMuteChange (int c) override { note ("pair", c); }
        void refuseEntry (const juce::String&, const juce::String& reason) override { refusals.push_back (reason); }
    };

    // Passing true makes the dispatch return false on an empty queue, which ends the loop.
    // Messages posted by a handler while the loop runs are delivered as well.
    void dispatchPending()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {}
    }
}

class ChannelStripTest : public ::testing::Test
{
protected:
    // Declared before the strip, which is constructed with a reference to it: members are built in
    // this order and destroyed in reverse, so the owner outlives the strip.
    RecordingOwner owner;
    ChannelStrip strip { owner };

    // The width of 704 gives eight channels of 88 pixels, and the meter test computes its click
    // positions from that.
    void SetUp() override { strip.setBounds (181, 105, 704, 415); }

    /** A user's click, delivered as the button delivers it. */
    void click (juce::Button& button)
    {
        // triggerClick posts a message instead of running the click at once. Without the dispatch
        // below, the test would look at the strip before the click had happened.
        button.triggerClick();
        dispatchPending();
    }
};

TEST_F (ChannelStripTest, EachButtonRaisesItsOwnRequest)
{
    struct Case
    {
        // Points at a member array of this test's own strip, so the loop can both pick the button
        // and recognise the high pass row by its address.
        std::array<juce::ImageButton, 8>* buttons;
        int channel;
        const char* expected;
    };
    const Case cases[] = {
        { &strip.linkButtons, 0, "gain 0" },       { &strip.phantomButtons, 3, "pair 3" },
        { &strip.muteButtons, 2, "pair 2" },       { &strip.polarityButtons, 4, "polarity 4" },
        { &strip.limiterButtons, 7, "limiter 7" }, { &strip.highPassButtons, 5, "highPass 5" },
    };
    for (const auto& c : cases)
    {
        owner.requests.clear();
        auto& button = (*c.buttons)[(size_t) c.channel];
        const bool before = button.getToggleState();
        click (button);
        // Comparing with a vector of one element also fails when a click raises a second request.
        EXPECT_EQ (owner.requests, std::vector<std::string> { c.expected });
        // The high pass button steps through four states, so an on/off comparison does not
        // describe it. Its steps have their own test.
        if (c.buttons != &strip.highPassButtons)
        {
            EXPECT_NE (button.getToggleState(), before) << c.expected << ": the button toggles on click";
        }
    }
}

TEST_F (ChannelStripTest, HighPassStepsThroughItsFourStatesAndBack)
{
    // The first click leaves 0 for 80, and the fourth wraps from 160 back to 0.
    const int expected[] = { 80, 120, 160, 0 };
    for (int hz : expected)
    {
        click (strip.highPassButtons[1]);
        EXPECT_EQ (strip.getHighPass (1), hz);
    }
    EXPECT_EQ (owner.requests.size(), 4u);

    strip.setHighPass (120, 1);
    EXPECT_EQ (strip.getHighPass (1), 120);
    // The strip stands at 120 here, so a setter that fell back to 0 or to a neighbouring step
    // would be noticed.
    strip.setHighPass (100, 1);
    EXPECT_EQ (strip.getHighPass (1), 120) << "an unknown frequency leaves the state";
}

TEST_F (ChannelStripTest, TheRefreshSettersRaiseNoRequest)
{
    strip.setGain (20.0, 2);
    strip.setTrim (1.5, 2);
    strip.setLink (true, 2);
    strip.setPhantomPower (true, 2);
    strip.setMute (true, 3);
    strip.setPolarity (true, 2);
    strip.setLimiter (true, 2);
    strip.setHighPass (80, 2);
    strip.setChannelNames ({ "A", "B", "C" });
    // Empties the queue before looking, so that a request raised by a delayed notification would
    // be caught too.
    dispatchPending();

    EXPECT_TRUE (owner.requests.empty());
    EXPECT_EQ (strip.getGain (2), 20.0);
    // Gain and trim are each held by two controls, so the value boxes are read as well: a setter
    // that moved one twin alone would fail here.
    EXPECT_EQ (strip.gainValues[2]->getValue(), 20.0);
    EXPECT_EQ (strip.trimValues[2].getValue(), 1.5);
    EXPECT_TRUE (strip.getLink (2) && strip.getPhantomPower (2) && strip.getMute (3) && strip.getPolarity (2)
                 && strip.getLimiter (2));
    EXPECT_EQ (strip.getChannelName (2), "C");
    EXPECT_EQ (strip.getChannelName (3), "Channel Name") << "a short list leaves the other names";
}

TEST_F (ChannelStripTest, TwinsFollowEachOtherAndSendAtTheGesturesEnd)
{
    // The synchronous notification runs the value callbacks before setValue returns, so the twin
    // can be read on the next line without dispatching messages.
    strip.gainValues[4]->setValue (30.0, juce::sendNotificationSync);
    EXPECT_EQ (strip.gainKnobs[4].getValue(), 30.0);
    strip.trimSliders[4].setValue (-2.0, juce::sendNotificationSync);
    EXPECT_EQ (strip.trimValues[4].getValue(), -2.0);
    EXPECT_TRUE (owner.requests.empty());

    // Called directly in place of a mouse release. The gain was moved on its box and ends on its
    // knob, the trim was moved on its slider and ends on its box: either twin can finish the
    // gesture, and one request goes out for it however many steps the value took.
    strip.gainKnobs[4].onDragEnd();
    strip.trimValues[4].onDragEnd();
    EXPECT_EQ (owner.requests, (std::vector<std::string> { "gain 4", "trim 4" }));
}

// The window refuses at once, with the message box, every name the device
// would refuse: its check is the engine's own rule, case by case.
TEST_F (ChannelStripTest, ChannelNamesAreCheckedBeforeTheyGo)
{
    struct Case
    {
        juce::String typed;
        bool sent;
    };
    // The limit is 31 bytes of UTF-8, not characters: 31 letters pass and 32 fail, and 16 two-byte
    // letters fail as well, being 32 bytes.
    const Case cases[] = {
        { "Kick", true },
        { juce::String::repeatedString ("n", 31), true },
        { juce::String::fromUTF8 ("B\xc3\xbchne-1"), true },
        { juce::String::repeatedString ("n", 32), false },
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 16), false },
        { "", false },
        { "Vox.1", false },
        { "a=b", false },
        { "me@stage", false },
    };
    for (const auto& c : cases)
    {
        owner.requests.clear();
        owner.refusals.clear();
        auto& label = strip.nameLabels[6];
        // The label keeps its text from case to case. After the third row the last accepted name
        // is "Bühne-1", and the refused rows that follow must all return to it.
        const auto before = label.getText();
        label.setText (c.typed, juce::sendNotificationSync);
        // Asks the engine's rule about the same text, so the table cannot drift away from the rule
        // without a failure here.
        const auto rule = channelNameRefusal (c.typed.toStdString());
        EXPECT_EQ (rule.empty(), c.sent) << c.typed;
        EXPECT_EQ (owner.requests.size(), c.sent ? 1u : 0u) << c.typed;
        // An assertion rather than an expectation, because the first refusal is read by index
        // below.
        ASSERT_EQ (owner.refusals.size(), c.sent ? 0u : 1u) << c.typed;
        if (! c.sent)
        {
            EXPECT_EQ (owner.refusals[0], juce::String::fromUTF8 (rule.c_str())) << "the rule's own reason is shown";
        }
        EXPECT_EQ (label.getText(), c.sent ? c.typed : before) << "a refused name returns to the last one sent";
    }
}

TEST_F (ChannelStripTest, AClickOnAMeterHeadClearsEveryMeter)
{
    strip.resized();
    for (int c = 0; c < 8; ++c)
        strip.setMeterLevel (c, -3.0f);

    // Builds the mouse event by hand and gives it straight to the strip, so no window or real
    // pointer is needed. The position is relative to the strip.
    auto pressAt = [this] (juce::Point<float> position) {
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(),
                                      position,
                                      {},
                                      1.0f,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      0.0f,
                                      &strip,
                                      &strip,
                                      juce::Time::getCurrentTime(),
                                      position,
                                      juce::Time::getCurrentTime(),
                                      1,
                                      false);
        strip.mouseDown (event);
    };

    pressAt ({ 10.0f, 100.0f }); // below the heads, not on a meter
    // A press elsewhere must leave the peaks alone. This also proves there is a peak to clear
    // before the next press.
    EXPECT_GT (strip.preampMeters[0].getPeak(), -100.0f);

    // 88 * 5 + 40 is 480, inside the sixth channel's column from 440 to 528. One press there has
    // to clear the other seven meters too, down to -100.
    pressAt ({ 88.0f * 5 + 40.0f, 10.0f }); // channel 6's head
    for (auto& meter : strip.preampMeters)
    {
        EXPECT_EQ (meter.getLevel(), -100.0f);
        EXPECT_EQ (meter.getPeak(), -100.0f);
    }
}

TEST_F (ChannelStripTest, HighSampleRatesHideTheHighPassButtons)
{
    strip.setSampleRate (96000);
    for (auto& button : strip.highPassButtons)
        EXPECT_FALSE (button.isVisible());
    // Going back to a lower rate must bring the buttons back, so hiding them is not a one-way
    // step.
    strip.setSampleRate (48000);
    for (auto& button : strip.highPassButtons)
        EXPECT_TRUE (button.isVisible());
}
