// A temperature alarm reaches the person at once, whatever they are typing,
// with real X clicks and keys: the alert comes up over the field within
// seconds and says when the alarm was heard; keys typed while it shows run no
// command and go nowhere else; answered, it gives the keys back to the field,
// whose text is sent once, at its end (with no field, to the window's commands).
#include "TextEntryHold.h"

#include "ui/main/DisplayRules.h"

#include <string>
#include <vector>

using namespace textentry;

namespace
{
    struct AlarmCase
    {
        const char* name;
        const char* device; // the device that overheats
        bool answerByClick; // otherwise Return
    };

    class AlarmOverAName : public TextEntryHold, public ::testing::WithParamInterface<AlarmCase>
    {};

    /** The alert's time as it shows it: when the alarm was heard. */
    juce::String heardText (juce::int64 heardAt)
    {
        const juce::Time heard (heardAt);
        return DisplayRules::timeOfDayText (heard.getHours(), heard.getMinutes(), heard.getSeconds());
    }
}

TEST_P (AlarmOverAName, TheAlertComesAtOnceAndTheNameKeepsItsKeys)
{
    const auto& alarm = GetParam();
    startTypingTandiName (2, "Room-");
    if (HasFatalFailure())
        return;
    auto& label = main->channelStrip.nameLabels[2];
    const auto saveOrResetBefore = saveOrResetCount();

    ASSERT_TRUE (overheat (alarm.device));
    ASSERT_TRUE (pumpUntil ([&] { return shownAlert() != nullptr; }, 5000))
        << "no alert within 5 s of the alarm while a name is typed";
    auto* alert = shownAlert();
    const auto heardAt = main->veloControl.getDeviceRecord (alarm.device).temperatureStatusHeardAt;
    EXPECT_TRUE (alertText (*alert).contains (alarm.device)) << alertText (*alert);
    EXPECT_TRUE (alertText (*alert).contains (heardText (heardAt))) << alertText (*alert);

    input.type ("PSQDIL");
    pumpFor (500);
    expectNoCommandRan (saveOrResetBefore);
    EXPECT_EQ (editorText (label), "Room-") << "a key typed over the alert went into the name";
    EXPECT_EQ (main->veloControl.getDeviceRecord (tandi).txChannelNames[2], "03") << "the name went out unfinished";

    answer (*alert, alarm.answerByClick);
    ASSERT_TRUE (pumpUntil ([&] { return main->temperatureAlerts.empty(); }, 5000)) << "the alert stays";
    input.type ("Kick");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (label) == "Room-Kick"; }, 5000))
        << "the keys never came back to the name: " << editorText (label);
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[2] == "Room-Kick"; }));
    EXPECT_TRUE (renameFailures().empty()) << renameFailures().front();
    expectNoCommandRan (saveOrResetBefore);
    expectShiftSSaves (tandi);
}

INSTANTIATE_TEST_SUITE_P (MainWindowTest, AlarmOverAName,
                          ::testing::Values (AlarmCase { "AnotherDeviceAnsweredByAClick", "QVR-Mic", true },
                                             AlarmCase { "ItsOwnDeviceAnsweredByReturn", "Tandi-8ch", false }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
    class AlarmOverAnEditor : public TextEntryHold, public ::testing::WithParamInterface<bool>
    {};
}

// The register field clicked and left untouched, or the access code half
// typed: the alert comes up at once; answered, the keys go on into the same
// field, which then ends as it would have.
TEST_P (AlarmOverAnEditor, TheAlertComesAtOnceAndTheEditorKeepsItsKeys)
{
    const bool accessCode = GetParam();
    showDevice (qvr, DeviceModel::qvrVelo);
    if (HasFatalFailure())
        return;
    auto& field = accessCode ? main->passwordEditor : main->calibration.registerEditor;
    if (accessCode)
    {
        openAccessCode();
        input.type ("Hexpl");
    }
    else
    {
        openCalibration();
        clickRegisterField();
    }
    if (HasFatalFailure())
        return;
    const juce::String before = accessCode ? "Hexpl" : "";
    ASSERT_TRUE (pumpUntil ([&] { return field.getText() == before; }, 5000)) << field.getText();
    const auto saveOrResetBefore = saveOrResetCount();

    ASSERT_TRUE (overheat (qvr));
    ASSERT_TRUE (pumpUntil ([&] { return shownAlert() != nullptr; }, 5000)) << "no alert within 5 s of the alarm";
    input.type ("SQPL");
    pumpFor (500);
    expectNoCommandRan (saveOrResetBefore);
    EXPECT_EQ (field.getText(), before) << "a key typed over the alert went into the field";
    EXPECT_TRUE (field.isShowing()) << "the alert closed the field";

    answer (*shownAlert(), false);
    ASSERT_TRUE (pumpUntil ([&] { return main->temperatureAlerts.empty(); }, 5000)) << "the alert stays";
    if (accessCode)
    {
        input.type ("orn25q");
        input.pressKey (XInput::returnKey);
        EXPECT_TRUE (pumpUntil ([&] { return main->calibration.registerEditor.isShowing(); }, 5000))
            << "the code typed on after the alert never opened the calibration view";
    }
    else
    {
        input.type ("1f");
        EXPECT_TRUE (pumpUntil ([&] { return field.getText() == "1f"; }, 5000))
            << "the keys never came back to the register field: " << field.getText();
        input.pressKey (XInput::escapeKey);
        EXPECT_TRUE (pumpUntil ([&] { return ! field.hasKeyboardFocus (false); }, 5000));
    }
    expectNoCommandRan (saveOrResetBefore);
    expectShiftSSaves (qvr);
}

INSTANTIATE_TEST_SUITE_P (MainWindowTest, AlarmOverAnEditor, ::testing::Bool(),
                          [] (const auto& info) { return std::string (info.param ? "AccessCode" : "RegisterField"); });

// The log's read-only view holding the keyboard is no field: an alarm and
// another controller's change show at once, once the alert is answered the
// keys run the window's commands, and the controls of a device falling
// silent meanwhile do not rest.
TEST_F (TextEntryHold, TheLogViewHoldingTheKeyboardHoldsNothingBack)
{
    showDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    input.type ("L");
    ASSERT_TRUE (pumpUntil ([&] { return main->logWindow.isVisible(); }, 5000)) << "Shift+L showed no log";
    auto& view = main->logWindow.textView;
    input.clickCentreOf (view);
    ASSERT_TRUE (pumpUntil ([&] { return view.hasKeyboardFocus (false); }, 5000)) << "a click gives the log no focus";

    ASSERT_TRUE (overheat (qvr));
    ASSERT_TRUE (simDid ("set " + tandi + " 46 180")); // channel 2's polarity, inverted, from another controller
    ASSERT_TRUE (simDid ("unsolicited " + tandi));
    EXPECT_TRUE (pumpUntil ([&] { return shownAlert() != nullptr; }, 5000)) << "no alert within 5 s";
    EXPECT_TRUE (pumpUntil ([&] { return main->channelStrip.polarityButtons[1].getToggleState(); }, 5000))
        << "another controller's change waited";
    if (shownAlert() == nullptr)
        return;
    answer (*shownAlert(), true);
    ASSERT_TRUE (pumpUntil ([&] { return main->temperatureAlerts.empty(); }, 5000)) << "the alert stays";
    expectShiftSSaves (tandi);

    // The device falls silent while the log holds the keyboard: its controls
    // take clicks as they do with nothing focused (no field to rest beside).
    input.clickCentreOf (view);
    ASSERT_TRUE (pumpUntil ([&] { return view.hasKeyboardFocus (false); }, 5000)) << "a click gives the log no focus";
    ASSERT_TRUE (simDid ("fault " + tandi + " no-ping"));
    ASSERT_TRUE (pumpUntil ([&] { return deviceButton (tandi) == nullptr; })) << tandi << " is still listed";
    pumpFor (300);
    ASSERT_TRUE (view.hasKeyboardFocus (false)) << "the log lost the keyboard";
    auto& phantom = main->channelStrip.phantomButtons[0];
    EXPECT_TRUE (phantom.isEnabled() && phantom.getAlpha() == 1.0f)
        << "the controls of the device shown rest while the log holds the keyboard";
}

// An alert shown late (the window busy, or another alert answered first)
// still says when the engine heard the alarm.
TEST_F (TextEntryHold, AnAlertShownLateSaysWhenTheAlarmWasHeard)
{
    showDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    auto record = main->getSelectedDeviceRecord();
    record.temperatureStatusBits = 0x1e;
    record.temperatureStatus = { 3, 4, 2 };
    record.temperatureStatusHeardAt = juce::Time::currentTimeMillis() - 3 * 60 * 1000;
    main->showTemperatureAlert (record);
    ASSERT_NE (shownAlert(), nullptr);
    EXPECT_TRUE (alertText (*shownAlert()).contains (heardText (record.temperatureStatusHeardAt)))
        << alertText (*shownAlert());
}

namespace
{
    enum class FieldUnder
    {
        tandiName, // "Room-" typed into channel 3's name
        qvrGainBox // "1" typed into the QVR's gain box
    };

    struct AlarmsInTurnCase
    {
        const char* name;
        FieldUnder field;
        std::vector<AnswerBy> answers; // one alarm each, answered in turn, the newest alert first
    };

    void PrintTo (const AlarmsInTurnCase& alarms, std::ostream* out) { *out << alarms.name; }

    class AlarmsInTurn : public TextEntryHold, public ::testing::WithParamInterface<AlarmsInTurnCase>
    {
    protected:
        void SetUp() override
        {
            TextEntryHold::SetUp();
            expectTheWindowManagerItsNameSays();
        }

        /** The alert holding the keyboard is the one the X server shows on top, over its OK button. */
        ::testing::AssertionResult onTopHoldingTheKeyboard (juce::AlertWindow& alert)
        {
            auto* ok = okButtonOf (alert);
            if (ok == nullptr || alert.getPeer() == nullptr)
                return ::testing::AssertionFailure() << "the alert has no button or no window";
            const bool shown = pumpUntil ([&] { return input.showsOnTop (alert, input.shownCentreOf (*ok)); }, 5000);
            const bool focused = pumpUntil ([&] { return alert.getPeer()->isFocused(); }, 5000);
            if (shown && focused)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure()
                   << (shown ? "" : "another window covers it; ") << (focused ? "" : "it does not hold the keyboard");
        }

        /** Keys typed after the last alert reach the field, which then ends with Return. */
        void expectTheKeysBackInTheField (FieldUnder field)
        {
            if (field == FieldUnder::tandiName)
            {
                auto& label = main->channelStrip.nameLabels[2];
                input.type ("Kick");
                EXPECT_TRUE (pumpUntil ([&] { return editorText (label) == "Room-Kick"; }, 5000))
                    << "the keys never came back to the name: " << editorText (label);
                input.pressKey (XInput::returnKey);
                EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[2] == "Room-Kick"; }));
            }
            else
            {
                input.type ("2");
                EXPECT_TRUE (pumpUntil ([&] { return editorText (gainBox()) == "12"; }, 5000))
                    << "the keys never came back to the gain box: " << editorText (gainBox());
                input.pressKey (XInput::returnKey);
                EXPECT_TRUE (pumpUntil ([&] { return gainBox().getCurrentTextEditor() == nullptr; }, 5000));
            }
        }
    };
}

// Several devices overheat 0.4 s apart: each alert the window shows is on top
// on the X server and holds the keyboard until answered, whichever way it is
// answered, and the next one
// then comes to the top; after the last, the keys go back to the field.
TEST_P (AlarmsInTurn, EachAlertLeftIsOnTopAndAnswers)
{
    const auto& alarms = GetParam();
    if (alarms.field == FieldUnder::tandiName)
        startTypingTandiName (2, "Room-");
    else
        startTypingQvrGain();
    if (HasFatalFailure())
        return;
    const auto shownDevice = main->getSelectedDeviceName();
    const auto saveOrResetBefore = saveOrResetCount();
    auto& alerts = main->temperatureAlerts;

    const std::vector<std::string> devices = { qvr, "Plindar-Amb", tandi };
    std::vector<std::string> open; // oldest first
    for (size_t i = 0; i < alarms.answers.size(); ++i)
    {
        ASSERT_TRUE (overheat (devices[i]));
        ASSERT_TRUE (pumpUntil ([&] { return alerts.count (devices[i]) == 1; }, 5000))
            << "no alert for " << devices[i] << " within 5 s";
        open.push_back (devices[i]);
        pumpFor (400);
    }

    for (const auto way : alarms.answers)
    {
        const auto front = open.back();
        auto& alert = *alerts.at (front);
        ASSERT_TRUE (onTopHoldingTheKeyboard (alert)) << front << "'s alert, " << open.size() << " open";
        answer (alert, way);
        ASSERT_TRUE (pumpUntil ([&] { return alerts.count (front) == 0; }, 5000))
            << front << "'s alert, on top, was not answered";
        open.pop_back();
        EXPECT_EQ (alerts.size(), open.size()) << "another alert closed with " << front << "'s";
    }

    expectNoCommandRan (saveOrResetBefore);
    expectTheKeysBackInTheField (alarms.field);
    expectShiftSSaves (shownDevice);
}

namespace
{
    const AlarmsInTurnCase alarmsInTurnCases[] = {
        { "TwoOverANameByReturn", FieldUnder::tandiName, { AnswerBy::returnKey, AnswerBy::returnKey } },
        { "TwoOverANameByEscapeThenAClick", FieldUnder::tandiName, { AnswerBy::escapeKey, AnswerBy::click } },
        { "ThreeOverANameByAClickReturnAndEscape",
          FieldUnder::tandiName,
          { AnswerBy::click, AnswerBy::returnKey, AnswerBy::escapeKey } },
        { "ThreeOverAGainBox", FieldUnder::qvrGainBox, { AnswerBy::returnKey, AnswerBy::escapeKey, AnswerBy::click } },
    };

    std::string alarmsInTurnName (const ::testing::TestParamInfo<AlarmsInTurnCase>& info) { return info.param.name; }
}

INSTANTIATE_TEST_SUITE_P (OnABareXServer, AlarmsInTurn, ::testing::ValuesIn (alarmsInTurnCases), alarmsInTurnName);
INSTANTIATE_TEST_SUITE_P (UnderAWindowManager, AlarmsInTurn, ::testing::ValuesIn (alarmsInTurnCases), alarmsInTurnName);
