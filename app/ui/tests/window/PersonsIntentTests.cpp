// What a person does reaches the device as they meant it, and the window shows
// it, with real X clicks and keys against a device that may answer late: two
// mute clicks end as the second left it; a value box opened and left untouched
// sends nothing, so a value changed behind the window stays; every frame after
// a second value shows that one, never the first again; a channel's gain the
// device refuses shows the device's value. Values are compared as the bytes
// the device is sent and holds.
#include "TextEntryHold.h"

#include "engine/ValueFollower.h"
#include "engine/protocol/ParameterEncoding.h"

#include <chrono>

namespace
{
    using textentry::qvr;
    using textentry::tandi;
    const std::string plindar = "Plindar-Amb";
    const std::string notTaken = " did not take ";

    class PersonsIntent : public textentry::TextEntryHold
    {
    protected:
        /** The byte the simulated device holds for a parameter now, -1 if it says none. */
        int held (const std::string& device, int id) { return sim.heldByte (device, id); }

        std::vector<std::string> notTakenLines() { return logLinesWith (notTaken); }

        /** The device shown in the window, answering every request this late. */
        void showLateDevice (const std::string& device, DeviceModel model, int slowMs)
        {
            startSim();
            showWindow (3);
            if (HasFatalFailure())
                return;
            clickDevice (device, model);
            if (HasFatalFailure())
                return;
            if (slowMs > 0)
            {
                ASSERT_TRUE (simDid ("fault " + device + " slow=" + std::to_string (slowMs)));
            }
        }

        /** Milliseconds since the clock's start, for waits timed from a click. */
        static juce::uint32 now() { return juce::Time::getMillisecondCounter(); }

        /** Runs the message loop until ms passed since `from`. */
        static void pumpUntilPast (juce::uint32 from, int ms)
        {
            const auto left = (int) (from + (juce::uint32) ms) - (int) now();
            if (left > 0)
                pumpFor (left);
        }

        static constexpr int mainGainId = textentry::mainGainId;
        static constexpr int fewSecondsMs = 2000;
    };

    // --- Two mute clicks on a late device ----------------------------------------------

    struct Late
    {
        int slowMs; // how late the device answers
        int gapMs;  // between the person's two values
    };

    void PrintTo (const Late& l, std::ostream* out) { *out << "slow=" << l.slowMs << " gap " << l.gapMs; }

    std::string lateName (const ::testing::TestParamInfo<Late>& info)
    {
        return "Slow" + std::to_string (info.param.slowMs) + "Gap" + std::to_string (info.param.gapMs);
    }

    class TwoMuteClicks : public PersonsIntent, public ::testing::WithParamInterface<Late>
    {};
}

// MUTE clicked, then clicked again before the device answered the first: the
// device gets "mute on" then "mute off" and ends unmuted, and the window shows it so.
TEST_P (TwoMuteClicks, TheDeviceEndsAsTheSecondClickLeftIt)
{
    const auto late = GetParam();
    showLateDevice (qvr, DeviceModel::qvrVelo, late.slowMs);
    if (HasFatalFailure())
        return;
    auto& mute = main->mic.muteButton;
    ASSERT_FALSE (mute.getToggleState());
    ASSERT_EQ (held (qvr, mainGainId), ParameterEncoding::encodeMainGain (0.0f));

    input.clickCentreOf (mute);
    const auto firstClick = now();
    ASSERT_TRUE (pumpUntil ([&] { return mute.getToggleState(); }, 5000)) << "the first click shows no mute";
    pumpUntilPast (firstClick, late.gapMs);
    input.clickCentreOf (mute);

    const auto muteOff = parameterLine (qvr, mainGainId, ParameterEncoding::encodeMuted (false));
    ASSERT_TRUE (simSaw (muteOff)) << "the second click never sent mute off";
    EXPECT_GE (sim.count (parameterLine (qvr, mainGainId, ParameterEncoding::encodeMuted (true))), 1u);
    // Every answer in, the last try's included.
    pumpUntilPast (firstClick, late.gapMs + late.slowMs + (int) ValueFollower::answerWait.count() + fewSecondsMs);
    EXPECT_EQ (held (qvr, mainGainId), ParameterEncoding::encodeMainGain (0.0f)) << "the device stays muted";
    EXPECT_FALSE (mute.getToggleState()) << "the window shows mute on";
    EXPECT_EQ (main->getSelectedDeviceRecord().muted, 0);
    EXPECT_TRUE (notTakenLines().empty()) << notTakenLines().front();
}

INSTANTIATE_TEST_SUITE_P (Values, TwoMuteClicks,
                          ::testing::Values (Late { 800, 300 }, Late { 1500, 1200 }, Late { 3000, 1200 }), lateName);

namespace
{
    // --- A value box opened and left untouched ---------------------------------------------

    struct Box
    {
        const char* what;
        std::string device;
        DeviceModel model;
        int id;
        int changedTo; // the byte another controller sets, unannounced: the window hears of it at its next reading, if any
        std::function<juce::Slider&(MainComponent&)> box;
    };

    void PrintTo (const Box& b, std::ostream* out) { *out << b.what; }

    enum class LeftBy
    {
        escape,
        clickElsewhere
    };

    class ValueBoxLeftUntouched : public PersonsIntent, public ::testing::WithParamInterface<std::tuple<Box, LeftBy>>
    {
    public:
        static std::vector<Box> boxes()
        {
            return {
                { "the QVR's gain box",
                  qvr,
                  DeviceModel::qvrVelo,
                  mainGainId,
                  28,
                  [] (MainComponent& m) -> juce::Slider& { return m.mic.mainGainValue; } },
                { "the Tandi's channel 1 trim box",
                  tandi,
                  DeviceModel::brolixTandi,
                  61,
                  50,
                  [] (MainComponent& m) -> juce::Slider& { return m.channelStrip.trimValues[0]; } },
                { "the Plindar's rotation box",
                  plindar,
                  DeviceModel::plindarVelo,
                  34,
                  40,
                  [] (MainComponent& m) -> juce::Slider& { return m.mic.rotationValue; } },
            };
        }
    };
}

// Another controller changed the value behind the window's back; a click
// into the box, left by Escape or a click elsewhere with nothing typed, sends
// the device nothing (neither the old value the box may still show nor the
// one the window may have read meanwhile), and it keeps the other's value.
TEST_P (ValueBoxLeftUntouched, SendsNothing)
{
    const auto& [c, leftBy] = GetParam();
    showLateDevice (c.device, c.model, 0);
    if (HasFatalFailure())
        return;
    auto& box = c.box (*main);
    ASSERT_TRUE (box.isShowing()) << c.what << " is not on screen";
    ASSERT_TRUE (simDid ("set " + c.device + " " + std::to_string (c.id) + " " + std::to_string (c.changedTo)));
    ASSERT_EQ (held (c.device, c.id), c.changedTo);
    const auto sentBefore = setParameterCount (c.device);

    auto& label = valueBoxOf (box);
    input.clickCentreOf (box);
    ASSERT_TRUE (pumpUntil ([&] { return label.getCurrentTextEditor() != nullptr; }, 5000))
        << "the click opens no editor";
    if (leftBy == LeftBy::escape)
        input.pressKey (XInput::escapeKey);
    else
        input.clickCentreOf (main->header.devicesLabel);
    ASSERT_TRUE (pumpUntil ([&] { return label.getCurrentTextEditor() == nullptr; }, 5000)) << "the box stays open";

    // Longer than a sent value takes to reach the simulator.
    pumpFor (fewSecondsMs);
    EXPECT_EQ (setParameterCount (c.device), sentBefore) << "the box sent a value";
    EXPECT_EQ (held (c.device, c.id), c.changedTo) << "the other controller's value was overwritten";
}

namespace
{
    std::string boxName (const ::testing::TestParamInfo<std::tuple<Box, LeftBy>>& info)
    {
        const char* boxes[] = { "QvrGain", "TandiTrim", "PlindarRotation" };
        return std::string (boxes[info.index / 2])
               + (std::get<1> (info.param) == LeftBy::escape ? "Escape" : "ClickElsewhere");
    }
}

INSTANTIATE_TEST_SUITE_P (Values, ValueBoxLeftUntouched,
                          ::testing::Combine (::testing::ValuesIn (ValueBoxLeftUntouched::boxes()),
                                              ::testing::Values (LeftBy::escape, LeftBy::clickElsewhere)),
                          boxName);

// The settings window's network LEDs switch dragged off and back on in one
// gesture: the device hears nothing, neither the off it passed nor the on it
// already holds.
TEST_F (PersonsIntent, ASwitchDraggedOffAndBackSendsNothing)
{
    showLateDevice (tandi, DeviceModel::brolixTandi, 0);
    if (HasFatalFailure())
        return;
    input.clickCentreOf (main->header.settingsButton);
    auto& toggle = main->settingsWindow.networkLedsToggle;
    ASSERT_TRUE (pumpUntil ([&] { return toggle.isShowing() && toggle.getValue() != 0.0; }, 5000))
        << "the settings window shows no network LEDs on";
    const auto sentBefore = setParameterCount (tandi);
    const auto leds = held (tandi, 69);

    const auto row = toggle.getScreenBounds();
    const auto at = [&] (int percent) {
        return juce::Point<int> (row.getX() + row.getWidth() * percent / 100, row.getCentreY());
    };
    input.pressAt (at (90));
    for (int percent : { 70, 50, 30, 10 })
    {
        input.moveTo (at (percent));
        pumpFor (30);
    }
    ASSERT_TRUE (pumpUntil ([&] { return toggle.getValue() == 0.0; }, 5000)) << "the drag never turned it off";
    for (int percent : { 30, 50, 70, 90 })
    {
        input.moveTo (at (percent));
        pumpFor (30);
    }
    ASSERT_TRUE (pumpUntil ([&] { return toggle.getValue() != 0.0; }, 5000)) << "the drag never turned it on again";
    input.release();

    pumpFor (fewSecondsMs);
    EXPECT_EQ (setParameterCount (tandi), sentBefore) << "the switch sent what it passed";
    EXPECT_EQ (held (tandi, 69), leds);
    EXPECT_NE (toggle.getValue(), 0.0);
}

namespace
{
    // --- Two values 1.2 s apart on a late device ---------------------------------------

    /** A control given two values by clicks, and what it shows as the device's byte. */
    struct TwoValues
    {
        const char* what;
        int slowMs;
        /** The person's n-th click (0 or 1) on the control. */
        std::function<void (PersonsIntent&, MainComponent&, int)> click;
        /** The byte of what the control shows, as the device is sent it. */
        std::function<int (MainComponent&)> shownByte;
        /** The same of what the device holds (it reports its main gain's byte when unmuted). */
        std::function<int (int held)> heldByte;
    };

    void PrintTo (const TwoValues& c, std::ostream* out) { *out << c.what << " slow=" << c.slowMs; }

    class SecondValueOnALateDevice : public PersonsIntent, public ::testing::WithParamInterface<TwoValues>
    {
    public:
        static std::vector<TwoValues> cases()
        {
            std::vector<TwoValues> all;
            for (int slowMs : { 1500, 4800 })
            {
                all.push_back (
                    { "the main gain slider clicked at two heights",
                      slowMs,
                      [] (PersonsIntent& t, MainComponent& m, int n) {
                          auto& me = static_cast<SecondValueOnALateDevice&> (t);
                          const auto bounds = m.mic.mainGainSlider.getScreenBounds();
                          me.input.clickAt (
                              { bounds.getCentreX(), bounds.getY() + bounds.getHeight() * (n == 0 ? 30 : 60) / 100 });
                      },
                      [] (MainComponent& m) {
                          const int slider =
                              ParameterEncoding::encodeMainGain ((float) m.mic.mainGainSlider.getValue());
                          const int box = ParameterEncoding::encodeMainGain ((float) m.mic.mainGainValue.getValue());
                          return slider == box ? slider : -1;
                      },
                      [] (int held) { return held; } });
                all.push_back ({ "the mute clicked twice",
                                 slowMs,
                                 [] (PersonsIntent& t, MainComponent& m, int) {
                                     static_cast<SecondValueOnALateDevice&> (t).input.clickCentreOf (m.mic.muteButton);
                                 },
                                 [] (MainComponent& m) {
                                     return (int) ParameterEncoding::encodeMuted (m.mic.muteButton.getToggleState());
                                 },
                                 [] (int held) {
                                     return (int) ParameterEncoding::encodeMuted (
                                         held == ParameterEncoding::encodeMuted (true));
                                 } });
            }
            return all;
        }
    };
}

// The device answers each value seconds late; the second value is set 1.2 s
// after the first, before the first's answer. From the frame the control
// shows the second value on, no frame shows the first again, and at the end
// the device holds the second, which the control shows.
TEST_P (SecondValueOnALateDevice, NoFrameShowsTheFirstAgain)
{
    const auto& c = GetParam();
    showLateDevice (qvr, DeviceModel::qvrVelo, c.slowMs);
    if (HasFatalFailure())
        return;
    const int before = c.shownByte (*main);
    c.click (*this, *main, 0);
    const auto firstClick = now();
    ASSERT_TRUE (pumpUntil ([&] { return c.shownByte (*main) != before && c.shownByte (*main) >= 0; }, 5000))
        << "the first click changed nothing";
    const int first = c.shownByte (*main);
    pumpUntilPast (firstClick, 1200);
    ASSERT_EQ (c.shownByte (*main), first) << "the control left the first value before the second click";
    c.click (*this, *main, 1);
    ASSERT_TRUE (pumpUntil ([&] { return c.shownByte (*main) != first && c.shownByte (*main) >= 0; }, 5000))
        << "the second click changed nothing";
    const int second = c.shownByte (*main);

    // Every frame until every try's answer is in: the last goes out within the retry limit.
    std::vector<juce::uint32> firstShownAt;
    const auto sample = [&] {
        if (c.shownByte (*main) == first)
            firstShownAt.push_back (now() - firstClick);
        return false;
    };
    pumpUntil (sample,
               (int) (firstClick + 1200 + (juce::uint32) ValueFollower::retryLimit.count() + (juce::uint32) c.slowMs
                      + 500 - now()));
    EXPECT_TRUE (firstShownAt.empty()) << "the first value showed again " << firstShownAt.front()
                                       << " ms after the first click, in " << firstShownAt.size() << " samples";
    EXPECT_EQ (c.shownByte (*main), second);
    EXPECT_EQ (c.heldByte (held (qvr, mainGainId)), second) << "the device does not hold the second value";
    EXPECT_TRUE (notTakenLines().empty()) << notTakenLines().front();
}

INSTANTIATE_TEST_SUITE_P (Values, SecondValueOnALateDevice, ::testing::ValuesIn (SecondValueOnALateDevice::cases()),
                          [] (const auto& info) {
                              return std::string (info.index % 2 == 0 ? "MainGain" : "Mute") + "Slow"
                                     + std::to_string (info.param.slowMs);
                          });

// A Tandi channel's gain knob turned up with the pointer, a value the device
// refuses: the knob and its box show the device's own gain again, with one line.
TEST_F (PersonsIntent, AChannelGainTheDeviceRefusesShowsTheDevicesGain)
{
    showLateDevice (tandi, DeviceModel::brolixTandi, 0);
    if (HasFatalFailure())
        return;
    auto& knob = main->channelStrip.gainKnobs[0];
    auto& box = *main->channelStrip.gainValues[0];
    const auto shownByte = [&] {
        const int k = ParameterEncoding::encodeChannelGain ((float) knob.getValue(), false);
        const int b = ParameterEncoding::encodeChannelGain ((float) box.getValue(), false);
        return k == b ? k : -1;
    };
    const int deviceGain = held (tandi, 5);
    ASSERT_TRUE (pumpUntil ([&] { return shownByte() == deviceGain; })) << "the knob does not show the device's gain";
    ASSERT_TRUE (simDid ("fault " + tandi + " refuse=5"));

    // Pressed at its centre and drawn up, a few pixels at a time.
    const auto centre = knob.getScreenBounds().getCentre();
    input.pressAt (centre);
    for (int up = 5; up <= 40; up += 5)
    {
        input.moveTo (centre.translated (0, -up));
        pumpFor (30);
    }
    ASSERT_TRUE (pumpUntil ([&] { return shownByte() > deviceGain; }, 5000)) << "the drag turned no knob";
    input.release();
    const int turned = shownByte();
    ASSERT_TRUE (simSaw (parameterLine (tandi, 5, turned))) << "the turned gain never went out";

    EXPECT_TRUE (pumpUntil ([&] { return shownByte() == deviceGain; }, fewSecondsMs))
        << "the knob still shows the refused gain, byte " << shownByte();
    EXPECT_TRUE (pumpUntil ([&] { return ! notTakenLines().empty(); }, fewSecondsMs)) << "no line tells the refusal";
    pumpFor (fewSecondsMs);
    EXPECT_EQ (shownByte(), deviceGain);
    EXPECT_EQ (held (tandi, 5), deviceGain);
    const auto lines = notTakenLines();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_NE (lines.front().find (": " + tandi + notTaken), std::string::npos) << lines.front();
}

namespace
{
    /** A control of a Tandi channel strip, clicked as a person does, and what it shows as the device's byte. */
    struct StripControl
    {
        const char* what;
        int id;
        std::function<juce::Point<int> (ChannelStrip&)> clickedAt; // on the screen
        std::function<int (ChannelStrip&)> shownByte;
    };

    std::vector<StripControl> stripControls()
    {
        using namespace ParameterEncoding;
        const auto pair = [] (ChannelStrip& s) {
            return (int) encodeChannelPair (s.getPhantomPower (0), s.getPhantomPower (1), s.getMute (0), s.getMute (1));
        };
        const auto centreOf = [] (juce::Component& c) { return c.getScreenBounds().getCentre(); };
        return {
            // Right of its centre, which is the device's 0 dB: a click there would change nothing.
            { "the trim slider",
              61,
              [] (ChannelStrip& s) {
                  const auto row = s.trimSliders[0].getScreenBounds();
                  return juce::Point<int> (row.getX() + row.getWidth() * 85 / 100, row.getCentreY());
              },
              [] (ChannelStrip& s) {
                  const int slider = encodeTrim ((float) s.trimSliders[0].getValue());
                  return slider == encodeTrim ((float) s.trimValues[0].getValue()) ? slider : -1;
              } },
            { "the link",
              5,
              [centreOf] (ChannelStrip& s) { return centreOf (s.linkButtons[0]); },
              [] (ChannelStrip& s) { return (int) encodeChannelGain ((float) s.getGain (0), s.getLink (0)); } },
            { "the mute", 13, [centreOf] (ChannelStrip& s) { return centreOf (s.muteButtons[0]); }, pair },
            { "the polarity",
              45,
              [centreOf] (ChannelStrip& s) { return centreOf (s.polarityButtons[0]); },
              [] (ChannelStrip& s) { return (int) encodePolarity (s.getPolarity (0)); } },
            { "the limiter",
              53,
              [centreOf] (ChannelStrip& s) { return centreOf (s.limiterButtons[0]); },
              [] (ChannelStrip& s) { return (int) encodeLimiter (s.getLimiter (0)); } },
            { "the high-pass filter",
              37,
              [centreOf] (ChannelStrip& s) { return centreOf (s.highPassButtons[0]); },
              [] (ChannelStrip& s) { return s.getHighPass (0); } },
        };
    }
}

// Each control of a Tandi channel clicked as a person does, a value the device
// refuses: the control shows the device's own value again, with one line.
TEST_F (PersonsIntent, EveryStripControlTheDeviceRefusesShowsTheDevicesValue)
{
    showLateDevice (tandi, DeviceModel::brolixTandi, 0);
    if (HasFatalFailure())
        return;
    auto& strip = main->channelStrip;
    for (const auto& c : stripControls())
    {
        SCOPED_TRACE (c.what);
        const int deviceHeld = held (tandi, c.id);
        ASSERT_TRUE (pumpUntil ([&] { return c.shownByte (strip) == deviceHeld; }))
            << "the device's value never shown: " << c.shownByte (strip) << " for " << deviceHeld;
        const auto lines = notTakenLines().size();
        const auto sent = sim.count ("rx: " + tandi + " TarrowAu ffff 000b000200" + hex (c.id));
        ASSERT_TRUE (simDid ("fault " + tandi + " refuse=" + std::to_string (c.id)));

        input.clickAt (c.clickedAt (strip));
        ASSERT_TRUE (pumpUntil (
            [&] { return sim.count ("rx: " + tandi + " TarrowAu ffff 000b000200" + hex (c.id)) > sent; }, 5000))
            << "the click sent nothing";
        EXPECT_TRUE (pumpUntil ([&] { return c.shownByte (strip) == deviceHeld && notTakenLines().size() > lines; },
                                fewSecondsMs))
            << "the control shows " << c.shownByte (strip) << ", the device holds " << deviceHeld;
        pumpFor (300);
        EXPECT_EQ (c.shownByte (strip), deviceHeld);
        EXPECT_EQ (held (tandi, c.id), deviceHeld);
        EXPECT_EQ (notTakenLines().size(), lines + 1);
        ASSERT_TRUE (simDid ("clear " + tandi + " refuse"));
    }
}
