// The window shows what the device holds, with real X clicks and keys: a gain
// typed into its value box, a mute switch and a Tandi channel's 48 V, each
// refused by the device, left unanswered, or sent while the device is away,
// show the device's own value again a few seconds later with one log line; a
// value the device takes shows at once and stays, sent once. So do the
// settings window's and the calibration view's controls, and a gain the
// device bounds shows the bound. What the person holds meanwhile stays theirs:
// a trim dragged with the pointer follows it in every frame, whichever
// device's value ends; another device's end moves nothing of the selected
// one's; a field shows the device's value when it ends sending nothing.
#include "TextEntryHold.h"

#include "engine/ValueFollower.h"
#include "engine/protocol/ParameterEncoding.h"
#include "engine/tests/SameOnTheDevice.h"

using DeviceValue::sameOnTheDevice;

namespace
{
    const std::string qvr = "QVR-Mic";
    const std::string tandi = "Tandi-8ch";
    const std::string notTaken = " did not take ";

    class ValueNotTakenOnScreen : public textentry::TextEntryHold
    {
    protected:
        /** The byte the simulated device holds for a parameter now. */
        int held (const std::string& device, int id) { return sim.heldByte (device, id); }

        std::vector<std::string> notTakenLines() { return logLinesWith (notTaken); }

        bool gainShows (double db) { return mainGainShows (*main, db); }

        /** Whether the gain's slider and box both show db as the device holds it. */
        static bool mainGainShows (MainComponent& m, double db)
        {
            return sameOnTheDevice (ParameterEncoding::encodeMainGain, m.mic.mainGainSlider.getValue(), db)
                   && sameOnTheDevice (ParameterEncoding::encodeMainGain, m.mic.mainGainValue.getValue(), db);
        }

        /** The longest a value not taken waits before its line: the retry limit, and a margin for a busy machine. */
        static constexpr int notTakenWaitMs = (int) ValueFollower::retryLimit.count() + 10000;
        /** "A few seconds later". */
        static constexpr int fewSecondsMs = 2000;
    };

    struct Control
    {
        const char* what;
        std::string device;
        DeviceModel model;
        int id;
        int sent;       // the byte the person's value makes
        int deviceHeld; // what the device holds before, and keeps when it does not take it
        std::string logged;
        std::function<void (ValueNotTakenOnScreen&)> act;
        std::function<bool (MainComponent&)> showsDeviceValue;
        std::function<bool (MainComponent&)> showsSentValue;
    };

    enum class Way
    {
        taken,
        refused,
        unanswered
    };

    class EveryControl : public ValueNotTakenOnScreen, public ::testing::WithParamInterface<Way>
    {
    protected:
        std::vector<Control> controls()
        {
            return {
                { "QVR gain typed into its value box",
                  qvr,
                  DeviceModel::qvrVelo,
                  4,
                  ParameterEncoding::encodeMainGain (12.0f),
                  8,
                  "main gain 12 dB",
                  [] (ValueNotTakenOnScreen& t) {
                      auto& me = static_cast<EveryControl&> (t);
                      me.typeInto (me.gainBox(), me.main->mic.mainGainValue, 1, "12");
                      me.input.pressKey (XInput::returnKey);
                  },
                  [] (MainComponent& m) { return mainGainShows (m, 0.0); },
                  [] (MainComponent& m) { return mainGainShows (m, 12.0); } },
                { "QVR mute clicked",
                  qvr,
                  DeviceModel::qvrVelo,
                  4,
                  128,
                  8,
                  "mute on",
                  [] (ValueNotTakenOnScreen& t) {
                      auto& me = static_cast<EveryControl&> (t);
                      me.input.clickCentreOf (me.main->mic.muteButton);
                  },
                  [] (MainComponent& m) { return ! m.mic.muteButton.getToggleState(); },
                  [] (MainComponent& m) { return m.mic.muteButton.getToggleState(); } },
                { "Tandi channel 1 48 V clicked",
                  tandi,
                  DeviceModel::brolixTandi,
                  13,
                  0x30,
                  0,
                  "channels 1 and 2 48 V on and off, mute off and off",
                  [] (ValueNotTakenOnScreen& t) {
                      auto& me = static_cast<EveryControl&> (t);
                      me.input.clickCentreOf (me.main->channelStrip.phantomButtons[0]);
                  },
                  [] (MainComponent& m) { return ! m.channelStrip.getPhantomPower (0); },
                  [] (MainComponent& m) { return m.channelStrip.getPhantomPower (0); } },
            };
        }
    };

    std::string nameOf (Way way)
    {
        switch (way)
        {
            case Way::taken:
                return "Taken";
            case Way::refused:
                return "Refused";
            case Way::unanswered:
                return "Unanswered";
        }
        return {};
    }
}

TEST_P (EveryControl, TheWindowShowsWhatTheDeviceHolds)
{
    const Way way = GetParam();
    startSim();
    showWindow (3);
    if (HasFatalFailure())
        return;
    for (const auto& c : controls())
    {
        SCOPED_TRACE (c.what);
        clickDevice (c.device, c.model);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (pumpUntil ([&] { return c.showsDeviceValue (*main); })) << "the device's value never shown";
        ASSERT_EQ (held (c.device, c.id), c.deviceHeld);
        const auto linesBefore = notTakenLines().size();
        const auto sentLine = parameterLine (c.device, c.id, c.sent);
        const auto sentBefore = sim.count (sentLine);
        if (way != Way::taken)
        {
            ASSERT_TRUE (simDid ("fault " + c.device
                                 + (way == Way::refused ? " refuse=" + std::to_string (c.id) : " no-answer=11")));
        }

        c.act (*this);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE (simSaw (sentLine)) << "the value never went out";

        if (way == Way::taken)
        {
            // Once shown, the value stays: no frame shows the old one again.
            bool shown = false, flickered = false;
            pumpUntil (
                [&] {
                    const bool now = c.showsSentValue (*main);
                    flickered = flickered || (shown && ! now);
                    shown = shown || now;
                    return false;
                },
                (int) ValueFollower::answerWait.count() + fewSecondsMs);
            EXPECT_TRUE (shown) << "the value taken never showed";
            EXPECT_FALSE (flickered) << "the value taken flickered";
            EXPECT_TRUE (c.showsSentValue (*main));
            EXPECT_EQ (held (c.device, c.id), c.sent);
            EXPECT_EQ (sim.count (sentLine), sentBefore + 1) << "sent again although taken";
            EXPECT_EQ (notTakenLines().size(), linesBefore) << notTakenLines().back();
            // Back as it was, through the window, for the next control of the same device.
            if (c.id == 4 && c.sent != 128)
            {
                typeInto (gainBox(), main->mic.mainGainValue, 1, "0");
                input.pressKey (XInput::returnKey);
            }
            else
            {
                c.act (*this);
            }
            ASSERT_TRUE (
                pumpUntil ([&] { return held (c.device, c.id) == c.deviceHeld && c.showsDeviceValue (*main); }));
            continue;
        }

        EXPECT_TRUE (pumpUntil ([&] { return notTakenLines().size() > linesBefore; }, notTakenWaitMs))
            << "no line says the value was not taken";
        pumpFor (fewSecondsMs);
        EXPECT_TRUE (c.showsDeviceValue (*main)) << "the window shows a value the device did not take";
        EXPECT_EQ (held (c.device, c.id), c.deviceHeld) << "the device took it after all";
        const auto lines = notTakenLines();
        ASSERT_EQ (lines.size(), linesBefore + 1);
        EXPECT_NE (lines.back().find (": " + c.device + notTaken + c.logged + ": "), std::string::npos) << lines.back();
        ASSERT_TRUE (simDid ("clear " + c.device + (way == Way::refused ? " refuse" : " no-answer")));
    }
}

INSTANTIATE_TEST_SUITE_P (Values, EveryControl, ::testing::Values (Way::taken, Way::refused, Way::unanswered),
                          [] (const auto& info) { return nameOf (info.param); });

// The device leaves while its gain is typed, and Return comes while it is
// away: back within the retry limit it gets the value and the window shows it
// once the device is selected again; back after the limit it keeps its own,
// which the window shows, with one log line.
class GainTypedWhileAway : public ValueNotTakenOnScreen, public ::testing::WithParamInterface<bool>
{};

TEST_P (GainTypedWhileAway, ShowsWhatTheDeviceHoldsOnceItIsBack)
{
    const bool backWithinTheLimit = GetParam();
    startSim();
    showWindow (3);
    if (HasFatalFailure())
        return;
    clickDevice (qvr, DeviceModel::qvrVelo);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (pumpUntil ([&] { return gainShows (0.0); }));
    typeInto (gainBox(), main->mic.mainGainValue, 1, "1");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (simDid ("leave " + qvr));
    ASSERT_TRUE (pumpUntil ([&] { return main->header.deviceNameLabel.getText() == "N/A"; }))
        << "the window never showed the device gone";
    input.type ("2");
    ASSERT_TRUE (pumpUntil ([&] { return editorText (gainBox()) == "12"; }, 5000)) << editorText (gainBox());
    input.pressKey (XInput::returnKey);
    ASSERT_TRUE (pumpUntil ([&] { return logLinesWith (": Got response for vendor request to " + qvr).size() > 0; }));
    const auto sentLine = parameterLine (qvr, 4, ParameterEncoding::encodeMainGain (12.0f));

    if (backWithinTheLimit)
    {
        pumpFor (1000);
        ASSERT_TRUE (simDid ("return " + qvr));
        EXPECT_TRUE (simSaw (sentLine, notTakenWaitMs)) << "the value never reached " << qvr;
        clickDevice (qvr, DeviceModel::qvrVelo);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE (pumpUntil ([&] { return gainShows (12.0); })) << main->mic.mainGainSlider.getValue();
        EXPECT_EQ (held (qvr, 4), 20);
        pumpFor (fewSecondsMs);
        EXPECT_TRUE (gainShows (12.0)) << main->mic.mainGainSlider.getValue();
        EXPECT_TRUE (notTakenLines().empty()) << notTakenLines().front();
        return;
    }

    EXPECT_TRUE (pumpUntil ([&] { return ! notTakenLines().empty(); }, notTakenWaitMs))
        << "no line says the value was not taken";
    ASSERT_TRUE (simDid ("return " + qvr));
    clickDevice (qvr, DeviceModel::qvrVelo);
    if (HasFatalFailure())
        return;
    pumpFor (fewSecondsMs);
    EXPECT_TRUE (gainShows (0.0)) << "the window shows " << main->mic.mainGainSlider.getValue()
                                  << " dB, a value the device did not take";
    EXPECT_EQ (held (qvr, 4), 8) << "the device took it after all";
    EXPECT_EQ (sim.count (sentLine), 0u);
    const auto lines = notTakenLines();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_NE (lines.back().find (": " + qvr + notTaken + "main gain 12 dB: "), std::string::npos) << lines.back();
}

INSTANTIATE_TEST_SUITE_P (Values, GainTypedWhileAway, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "BackWithinTheLimit" : "BackAfterTheLimit"; });

namespace
{
    /** A point of the control's row on the screen, a fraction of its width from its left end. */
    juce::Point<int> pointAlong (juce::Component& control, double fraction)
    {
        const auto bounds = control.getScreenBounds();
        return { bounds.getX() + juce::roundToInt (fraction * (bounds.getWidth() - 1)), bounds.getCentreY() };
    }

    /** A control of a view of its own (the settings window, the calibration view) that the device does not take as sent. */
    struct ViewControl
    {
        const char* what;
        std::string device;
        DeviceModel model;
        int id;
        std::string fault;
        int deviceKeeps; // the byte the device holds after the person's value, -1: the one it held before
        std::string logged;
        std::function<void (ValueNotTakenOnScreen&)> openView;
        std::function<void (ValueNotTakenOnScreen&)> act;
        std::function<bool (MainComponent&, const DeviceRecord&)> showsRecord;
    };

    void PrintTo (const ViewControl& c, std::ostream* out) { *out << c.what; }

    class ViewControlNotTaken : public ValueNotTakenOnScreen, public ::testing::WithParamInterface<ViewControl>
    {
    public:
        static std::vector<ViewControl> cases();

    protected:
        void openSettings()
        {
            input.clickCentreOf (main->header.settingsButton);
            ASSERT_TRUE (pumpUntil ([&] { return main->settingsWindow.isShowing(); }, 5000))
                << "the gear opens no settings";
        }

        void openCalibrationView()
        {
            openCalibration();
            if (HasFatalFailure())
                return;
            ASSERT_TRUE (pumpUntil ([&] { return main->calibration.calibrationTrims[0].isShowing(); }));
        }
    };

    std::vector<ViewControl> ViewControlNotTaken::cases()
    {
        const auto me = [] (ValueNotTakenOnScreen& t) -> ViewControlNotTaken& {
            return static_cast<ViewControlNotTaken&> (t);
        };
        const auto settings = [me] (ValueNotTakenOnScreen& t) { me (t).openSettings(); };
        return {
            { "the settings window's brightness, refused",
              tandi,
              DeviceModel::brolixTandi,
              70,
              "refuse=70",
              -1,
              "LED brightness ",
              settings,
              [me] (ValueNotTakenOnScreen& t) {
                  me (t).input.clickAt (pointAlong (me (t).main->settingsWindow.brightnessSlider, 0.9));
              },
              [] (MainComponent& m, const DeviceRecord& r) {
                  return bool (sameOnTheDevice (
                      ParameterEncoding::encodeBrightness, m.settingsWindow.brightnessSlider.getValue(), r.brightness));
              } },
            { "the settings window's network LEDs switched off, refused",
              tandi,
              DeviceModel::brolixTandi,
              69,
              "refuse=69",
              -1,
              "LEDs ",
              settings,
              [me] (ValueNotTakenOnScreen& t) {
                  me (t).input.clickAt (pointAlong (me (t).main->settingsWindow.networkLedsToggle, 0.1));
              },
              [] (MainComponent& m, const DeviceRecord& r) {
                  return (m.settingsWindow.networkLedsToggle.getValue() != 0.0) == (r.networkLeds != 0)
                         && r.networkLeds != 0;
              } },
            { "a calibration trim, refused",
              qvr,
              DeviceModel::qvrVelo,
              20,
              "refuse=20",
              -1,
              "calibration trim of channel 1 ",
              [me] (ValueNotTakenOnScreen& t) { me (t).openCalibrationView(); },
              [me] (ValueNotTakenOnScreen& t) {
                  me (t).input.clickAt (pointAlong (me (t).main->calibration.calibrationTrims[0], 0.85));
              },
              [] (MainComponent& m, const DeviceRecord& r) {
                  return bool (sameOnTheDevice (ParameterEncoding::encodeTrim,
                                                m.calibration.calibrationTrims[0].getValue(),
                                                r.calibrationTrim[0]));
              } },
            { "the main gain typed above the device's bound, clamped",
              qvr,
              DeviceModel::qvrVelo,
              4,
              "clamp=4:" + std::to_string (ParameterEncoding::encodeMainGain (6.0f)),
              ParameterEncoding::encodeMainGain (6.0f),
              "main gain 12 dB",
              [] (ValueNotTakenOnScreen&) {},
              [me] (ValueNotTakenOnScreen& t) {
                  me (t).typeInto (me (t).gainBox(), me (t).main->mic.mainGainValue, 1, "12");
                  me (t).input.pressKey (XInput::returnKey);
              },
              [] (MainComponent& m, const DeviceRecord& r) { return mainGainShows (m, r.mainGain); } },
        };
    }
}

// A value the device does not take as sent, from a control of the settings
// window or the calibration view, clicked as a person does, or a gain typed
// above the device's bound: the control shows the device's own value again,
// which the device holds, with one line.
TEST_P (ViewControlNotTaken, ShowsWhatTheDeviceHolds)
{
    const auto& c = GetParam();
    startSim();
    showWindow (3);
    if (HasFatalFailure())
        return;
    clickDevice (c.device, c.model);
    if (HasFatalFailure())
        return;
    c.openView (*this);
    if (HasFatalFailure())
        return;
    const int before = held (c.device, c.id);
    ASSERT_TRUE (pumpUntil ([&] { return c.showsRecord (*main, main->getSelectedDeviceRecord()); }))
        << "the device's value never shown";
    const auto linesBefore = notTakenLines().size();
    const auto sentBefore = setParameterCount (c.device);
    ASSERT_TRUE (simDid ("fault " + c.device + " " + c.fault));

    c.act (*this);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (pumpUntil ([&] { return setParameterCount (c.device) > sentBefore; }, 5000))
        << "the value never went out";
    EXPECT_TRUE (pumpUntil ([&] { return notTakenLines().size() > linesBefore; }, notTakenWaitMs))
        << "no line says the value was not taken";
    pumpFor (fewSecondsMs);
    const int keeps = c.deviceKeeps < 0 ? before : c.deviceKeeps;
    EXPECT_EQ (held (c.device, c.id), keeps) << "the device holds another value than it should";
    const auto record = main->getSelectedDeviceRecord();
    EXPECT_TRUE (c.showsRecord (*main, record)) << "the window shows a value the device does not hold";
    screenshot ("not-taken-"
                + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name())
                      .fromLastOccurrenceOf ("/", false, false));
    const auto lines = notTakenLines();
    ASSERT_EQ (lines.size(), linesBefore + 1);
    EXPECT_NE (lines.back().find (": " + c.device + notTaken + c.logged), std::string::npos) << lines.back();
}

namespace
{
    std::string viewControlName (const ::testing::TestParamInfo<ViewControl>& info)
    {
        const char* names[] = {
            "SettingsBrightnessRefused", "SettingsNetworkLedsRefused", "CalibrationTrimRefused", "MainGainClamped"
        };
        return names[info.index];
    }
}

INSTANTIATE_TEST_SUITE_P (Values, ViewControlNotTaken, ::testing::ValuesIn (ViewControlNotTaken::cases()),
                          viewControlName);

namespace
{
    /** What of the device's is under the person's hand while a value ends not taken. */
    class HandWhileAValueFails : public ValueNotTakenOnScreen
    {
    protected:
        /** QVR-Mic shown, answering no value, and "12" typed into its gain's box and sent with Return. */
        void sendQvrGainUnanswered()
        {
            clickDevice (qvr, DeviceModel::qvrVelo);
            if (HasFatalFailure())
                return;
            // Its state unanswered too: a state read once the value went out (the
            // next selection's refresh) would end it at once, not at its limit.
            ASSERT_TRUE (simDid ("fault " + qvr + " no-answer=11"));
            ASSERT_TRUE (simDid ("fault " + qvr + " no-answer=8"));
            typeInto (gainBox(), main->mic.mainGainValue, 1, "12");
            if (HasFatalFailure())
                return;
            input.pressKey (XInput::returnKey);
            ASSERT_TRUE (simSaw (parameterLine (qvr, 4, ParameterEncoding::encodeMainGain (12.0f))));
        }

        /** Tandi-8ch's channel 1 48 V clicked while the Tandi answers no value
            and no state: it ends at its limit, after any value sent before it. */
        void clickTandiPhantomUnanswered()
        {
            ASSERT_TRUE (simDid ("fault " + tandi + " no-answer=11"));
            ASSERT_TRUE (simDid ("fault " + tandi + " no-answer=8"));
            input.clickCentreOf (main->channelStrip.phantomButtons[0]);
            // The loop may be waiting out a state read of the silent QVR, which holds it a request's wait.
            ASSERT_TRUE (
                simSaw (parameterLine (tandi, 13, 0x30), (int) VeloControl::requestTimeout.count() + fewSecondsMs))
                << "the 48 V never went out";
        }

        std::vector<std::string> notTakenBy (const std::string& device) { return logLinesWith (device + notTaken); }

        juce::Slider& trim() { return main->channelStrip.trimSliders[0]; }
        juce::Label& trimBox() { return valueBoxOf (main->channelStrip.trimValues[0]); }
        /** Whether the trim's slider and box both show db as the device holds it. */
        bool trimShows (double db)
        {
            return sameOnTheDevice (ParameterEncoding::encodeTrim, trim().getValue(), db)
                   && sameOnTheDevice (ParameterEncoding::encodeTrim, main->channelStrip.trimValues[0].getValue(), db);
        }
    };

    enum class Failing
    {
        anotherDevice,
        anotherControlOfItsOwn
    };

    class TrimDraggedWhileAValueFails : public HandWhileAValueFails, public ::testing::WithParamInterface<Failing>
    {};
}

// Tandi-8ch's channel 1 trim, pressed and moved slowly right with the real
// pointer, held while a value ends not taken: QVR-Mic's gain (another
// device's) or the Tandi's own 48 V. Every frame of the trim follows the
// pointer (its value never falls back); let go, the device takes the
// dragged trim and the window shows it. Where the drag stops depends on when
// the value ends: the trim is compared as the device holds it, by its byte,
// which holds wherever that is.
TEST_P (TrimDraggedWhileAValueFails, NoFrameOfTheTrimJumps)
{
    const bool otherDevice = GetParam() == Failing::anotherDevice;
    startSim();
    showWindow (3);
    if (HasFatalFailure())
        return;
    if (otherDevice)
        sendQvrGainUnanswered();
    if (HasFatalFailure())
        return;
    clickDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (pumpUntil ([&] { return trimShows (0.0); })) << "the Tandi's trim is not at 0 dB";
    if (! otherDevice)
        clickTandiPhantomUnanswered();
    if (HasFatalFailure())
        return;
    const std::string failing = otherDevice ? qvr : tandi;
    ASSERT_TRUE (notTakenLines().empty()) << "the value ended before the drag began: " << notTakenLines().front();

    // Right of the device's 0 dB: a frame set back to the device's value falls.
    double last = 0.0;
    std::vector<double> falls;
    const auto sample = [&] {
        const double now = trim().getValue();
        if (last > 0.0 && now < last)
            falls.push_back (now);
        last = std::max (last, now);
        return false;
    };
    const auto row = trim().getScreenBounds();
    const int y = row.getCentreY();
    int x = row.getX() + row.getWidth() * 55 / 100;
    input.pressAt ({ x, y });
    ASSERT_TRUE (pumpUntil ([&] { return trim().getValue() > 0.0; }, 5000)) << "the press moved no trim";
    // One pixel at a time until near the end, then held still until the value's end has shown.
    const int end = row.getX() + row.getWidth() * 95 / 100;
    const auto failed = [&] { return ! notTakenBy (failing).empty(); };
    while (! failed() && x < end)
    {
        input.moveTo ({ ++x, y });
        pumpUntil (sample, 150);
    }
    const bool ended = pumpUntil ([&] { return sample() || failed(); }, notTakenWaitMs);
    pumpUntil (sample, 500);
    if (! otherDevice)
    {
        ASSERT_TRUE (simDid ("clear " + tandi + " no-answer"));
    }
    input.release();
    ASSERT_TRUE (ended) << "the value never ended";
    EXPECT_TRUE (falls.empty()) << "the trim fell back to " << falls.front() << " dB under the pointer, from " << last
                                << " dB";

    // Let go: the device takes the trim, which the window shows.
    const double dragged = trim().getValue();
    EXPECT_GT (dragged, 0.0);
    const int draggedByte = ParameterEncoding::encodeTrim ((float) dragged);
    EXPECT_TRUE (pumpUntil ([&] {
        return held (tandi, 61) == draggedByte
               && sameOnTheDevice (ParameterEncoding::encodeTrim, main->getSelectedDeviceRecord().trim[0], dragged);
    })) << "the dragged trim (byte "
        << draggedByte << ") never reached the device, which holds " << held (tandi, 61) << ", its record "
        << main->getSelectedDeviceRecord().trim[0];
    pumpFor (fewSecondsMs);
    EXPECT_TRUE (trimShows (dragged)) << trim().getValue();
    const auto lines = notTakenLines();
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_NE (lines.front().find (": " + failing + notTaken + (otherDevice ? "main gain 12 dB" : "channels 1 and 2")),
               std::string::npos)
        << lines.front();
}

INSTANTIATE_TEST_SUITE_P (Values, TrimDraggedWhileAValueFails,
                          ::testing::Values (Failing::anotherDevice, Failing::anotherControlOfItsOwn),
                          [] (const auto& info) {
                              return info.param == Failing::anotherDevice ? "AnotherDevices" : "AnotherOfItsOwn";
                          });

// Another device's value ending not taken moves nothing of the selected
// device's: the Tandi's 48 V, clicked while its own value is on its way
// (sent after the QVR's, so it ends after it), shows on until that value's
// own end, and then the device's off.
TEST_F (HandWhileAValueFails, AnotherDevicesValueLeavesTheSelectedDevicesControlsAlone)
{
    startSim();
    showWindow (3);
    if (HasFatalFailure())
        return;
    sendQvrGainUnanswered();
    if (HasFatalFailure())
        return;
    clickDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    // Well after the QVR's value: the two values' ends come seconds apart, with frames between them.
    pumpFor (fewSecondsMs);
    ASSERT_TRUE (notTakenLines().empty()) << notTakenLines().front();
    clickTandiPhantomUnanswered();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (pumpUntil ([&] { return main->channelStrip.getPhantomPower (0); }, 5000)) << "the click shows no 48 V";

    bool setBack = false;
    const bool ownEnd = pumpUntil (
        [&] {
            if (! notTakenBy (tandi).empty())
                return true;
            setBack = setBack || ! main->channelStrip.getPhantomPower (0);
            return false;
        },
        2 * notTakenWaitMs);
    ASSERT_TRUE (ownEnd) << "the Tandi's 48 V never ended";
    ASSERT_EQ (notTakenBy (qvr).size(), 1u) << "the QVR's value did not end first";
    EXPECT_FALSE (setBack) << "the QVR's end set the Tandi's 48 V back while its own value was on its way";

    pumpFor (fewSecondsMs);
    EXPECT_FALSE (main->channelStrip.getPhantomPower (0)) << "the window shows a 48 V the device did not take";
    EXPECT_EQ (held (tandi, 13), 0);
    EXPECT_EQ (notTakenBy (tandi).size(), 1u);
}

// The trim's box typed into while the trim's own value, clicked before, ends
// not taken: the box keeps every key. Ended with Escape, which sends nothing,
// it shows the device's value; ended with Return, its own value until that
// value's own end.
class FieldEndedAfterItsValueFailed : public HandWhileAValueFails, public ::testing::WithParamInterface<XInput::Key>
{};

TEST_P (FieldEndedAfterItsValueFailed, ShowsTheDevicesValueUnlessItSentItsOwn)
{
    const bool escape = GetParam() == XInput::escapeKey;
    startSim();
    showWindow (3);
    if (HasFatalFailure())
        return;
    clickDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (pumpUntil ([&] { return trimShows (0.0); })) << "the Tandi's trim is not at 0 dB";
    ASSERT_TRUE (simDid ("fault " + tandi + " no-answer=11"));
    input.clickAt (pointAlong (trim(), 0.85));
    ASSERT_TRUE (pumpUntil ([&] { return trim().getValue() > 1.0; }, 5000)) << "the click moved no trim";
    const double clicked = trim().getValue();
    ASSERT_TRUE (simSaw (parameterLine (tandi, 61, ParameterEncoding::encodeTrim ((float) clicked))));
    typeInto (trimBox(), main->channelStrip.trimValues[0], 1, "-");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (pumpUntil ([&] { return ! notTakenLines().empty(); }, notTakenWaitMs))
        << "the clicked trim never ended";
    pumpFor (300);
    ASSERT_EQ (editorText (trimBox()), "-") << "the value's end closed the field being typed";
    const auto linesBefore = notTakenLines().size();

    if (escape)
    {
        input.pressKey (XInput::escapeKey);
        EXPECT_TRUE (pumpUntil ([&] { return trimShows (0.0); }, fewSecondsMs))
            << "the window shows " << trim().getValue() << " dB, a trim the device did not take";
        EXPECT_EQ (held (tandi, 61), ParameterEncoding::encodeTrim (0.0f));
        pumpFor (fewSecondsMs);
        EXPECT_TRUE (trimShows (0.0)) << trim().getValue();
        EXPECT_EQ (notTakenLines().size(), linesBefore);
        return;
    }

    input.type ("2");
    ASSERT_TRUE (pumpUntil ([&] { return editorText (trimBox()) == "-2"; }, 5000)) << editorText (trimBox());
    input.pressKey (XInput::returnKey);
    ASSERT_TRUE (simSaw (parameterLine (tandi, 61, ParameterEncoding::encodeTrim (-2.0f))));
    bool hidden = false;
    const bool ownEnd = pumpUntil (
        [&] {
            if (notTakenLines().size() > linesBefore)
                return true;
            hidden = hidden || ! trimShows (-2.0);
            return false;
        },
        notTakenWaitMs);
    ASSERT_TRUE (ownEnd) << "the typed trim never ended";
    EXPECT_FALSE (hidden) << "the typed trim was set back before its own end";
    EXPECT_NE (notTakenLines().back().find (": " + tandi + notTaken + "trim of channel 1 -2 dB"), std::string::npos)
        << notTakenLines().back();
    pumpFor (fewSecondsMs);
    EXPECT_TRUE (trimShows (0.0)) << trim().getValue();
}

INSTANTIATE_TEST_SUITE_P (Values, FieldEndedAfterItsValueFailed,
                          ::testing::Values (XInput::escapeKey, XInput::returnKey),
                          [] (const auto& info) { return info.param == XInput::escapeKey ? "Escape" : "Return"; });
