// A window manager's focus moves that race the window's own, made certain by
// a stand-in for one on the test's bare X server: a late focus landing on a
// temperature alert just as it closes, and the keyboard left with nobody for a
// moment while a name or a value is typed. The keys typed after each still go
// on into the field, which sends its text once, at its end.
#include "TextEntryHold.h"
#include "WindowManagerStandIn.h"

#include <string>

using namespace textentry;

namespace
{
    /** Whether the framework gives the keys to the open editor of the label. */
    bool editorHoldsTheKeys (juce::Label& label)
    {
        auto* editor = label.getCurrentTextEditor();
        return editor != nullptr && editor->hasKeyboardFocus (false);
    }

    const char* lateFocusText (WindowManagerStandIn::LateFocus late)
    {
        switch (late)
        {
            case WindowManagerStandIn::LateFocus::pending:
                return "the alert never closed";
            case WindowManagerStandIn::LateFocus::tookTheKeyboard:
                return "the late focus took the keyboard to the closing alert";
            case WindowManagerStandIn::LateFocus::foundItOffTheScreen:
                return "the late focus found the alert off the screen";
        }
        return "";
    }

    struct LateFocusCase
    {
        const char* name;
        AnswerBy answer;
        WindowManagerStandIn::Moment moment;
        // A manager shows the alert and gives it no keyboard as it shows (its
        // focus for it comes late): the window keeps the keyboard, and the
        // framework counts the name as holding it, under the alert.
        bool shownWithoutTheKeyboard;
    };

    void PrintTo (const LateFocusCase& late, std::ostream* out) { *out << late.name; }

    class LateFocusOnTheClosingAlert : public TextEntryHold, public ::testing::WithParamInterface<LateFocusCase>
    {
    protected:
        void SetUp() override
        {
            TextEntryHold::SetUp();
            expectTheWindowManagerItsNameSays();
            ASSERT_TRUE (manager.ready());
        }

        WindowManagerStandIn manager;
    };
}

// Answered by a click under a window manager, the alert could take the
// manager's focus for that click after the window had given the keyboard back
// to the name; destroyed a moment later, it left the keyboard with nobody and
// the next keys were lost. Shown without the keyboard and answered by a key,
// it leaves the framework counting the name as holding the keys while the
// manager's late focus takes them. However late that focus lands, the keys go
// on into the name.
TEST_P (LateFocusOnTheClosingAlert, TheKeysGoOnIntoTheName)
{
    const auto& late = GetParam();
    startTypingTandiName (2, "Room-");
    if (HasFatalFailure())
        return;
    auto& label = main->channelStrip.nameLabels[2];

    if (late.shownWithoutTheKeyboard)
        manager.manageWindows();
    ASSERT_TRUE (overheat (qvr));
    ASSERT_TRUE (pumpUntil ([&] { return shownAlert() != nullptr && input.isViewable (*shownAlert()); }, 5000))
        << "no alert within 5 s of the alarm";
    auto& alert = *shownAlert();
    if (late.shownWithoutTheKeyboard)
    {
        ASSERT_FALSE (alert.getPeer()->isFocused()) << "the alert took the keyboard as it showed";
        ASSERT_TRUE (editorHoldsTheKeys (label)) << "the name does not hold the keys under the alert";
    }
    else
    {
        ASSERT_TRUE (pumpUntil ([&] { return alert.getPeer()->isFocused(); }, 5000))
            << "the alert never took the keyboard";
    }

    manager.focusLateAsItCloses (alert, late.moment);
    answer (alert, late.answer);
    ASSERT_TRUE (pumpUntil ([&] { return main->temperatureAlerts.empty(); }, 5000)) << "the alert stays";
    // At the first moment it goes the alert is still shown: the race is certain there.
    if (late.moment == WindowManagerStandIn::Moment::asItLeavesTheScreen)
    {
        ASSERT_EQ (manager.lateFocus(), WindowManagerStandIn::LateFocus::tookTheKeyboard)
            << lateFocusText (manager.lateFocus());
    }
    ASSERT_NE (manager.lateFocus(), WindowManagerStandIn::LateFocus::pending);

    input.type ("Kick");
    EXPECT_TRUE (pumpUntil ([&] { return editorText (label) == "Room-Kick"; }, 5000))
        << "the keys never came back to the name (" << lateFocusText (manager.lateFocus())
        << "): " << editorText (label);
    EXPECT_EQ (main->veloControl.getDeviceRecord (tandi).txChannelNames[2], "03") << "the name went out unfinished";
    input.pressKey (XInput::returnKey);
    EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[2] == "Room-Kick"; }))
        << "the name went out as " << main->displayedRecord.txChannelNames[2];
    EXPECT_TRUE (renameFailures().empty()) << renameFailures().front();
}

namespace
{
    using Moment = WindowManagerStandIn::Moment;

    const LateFocusCase lateFocusCases[] = {
        { "AClickFocusedAsItLeavesTheScreen", AnswerBy::click, Moment::asItLeavesTheScreen, false },
        { "AClickFocusedAsItIsDeleted", AnswerBy::click, Moment::asItIsDeleted, false },
        { "ReturnFocusedAsItIsDeleted", AnswerBy::returnKey, Moment::asItIsDeleted, false },
        { "ReturnToAnAlertShownWithoutTheKeyboard", AnswerBy::returnKey, Moment::asItLeavesTheScreen, true },
        { "EscapeToAnAlertShownWithoutTheKeyboard", AnswerBy::escapeKey, Moment::asItLeavesTheScreen, true },
    };
}

INSTANTIATE_TEST_SUITE_P (OnABareXServer, LateFocusOnTheClosingAlert, ::testing::ValuesIn (lateFocusCases),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
    enum class Typed
    {
        tandiName, // "Room-" typed into channel 3's name
        qvrGainBox // "1" typed into the QVR's gain box
    };

    struct NobodyCase
    {
        const char* name;
        Typed field;
        WindowManagerStandIn::Nobody nobody;
    };

    void PrintTo (const NobodyCase& nobody, std::ostream* out) { *out << nobody.name; }

    class KeyboardWithNobody : public TextEntryHold, public ::testing::WithParamInterface<NobodyCase>
    {
    protected:
        void SetUp() override
        {
            TextEntryHold::SetUp();
            expectTheWindowManagerItsNameSays();
            ASSERT_TRUE (manager.ready());
        }

        /** Runs the message loop until every message posted so far is handled. */
        void handlePosted()
        {
            auto handled = std::make_shared<bool> (false);
            juce::MessageManager::callAsync ([handled] { *handled = true; });
            ASSERT_TRUE (pumpUntil ([&] { return *handled; }, 5000));
        }

        WindowManagerStandIn manager;
    };
}

// Between two windows a window manager can leave the keyboard with nobody
// (or with whatever window the pointer is over) for a moment, the window
// losing it with no control of its own taking it: the field stays open with
// what was typed, and once the window has the keyboard again the keys go on
// into it and it sends its text once, at its end.
TEST_P (KeyboardWithNobody, TheFieldStaysOpenAndTheKeysGoOnIntoIt)
{
    const auto& nobody = GetParam();
    const bool name = nobody.field == Typed::tandiName;
    // What the gain box would send for the digit typed, ended early.
    const auto gainTyped = parameterLine (qvr, mainGainId, ParameterEncoding::encodeMainGain (1.0f));
    if (name)
    {
        startTypingTandiName (2, "Room-");
    }
    else
    {
        startTypingQvrGain();
    }
    if (HasFatalFailure())
        return;
    auto& label = name ? main->channelStrip.nameLabels[2] : gainBox();
    const juce::String typed = name ? "Room-" : "1";

    manager.giveKeyboardToNobody (nobody.nobody);
    ASSERT_TRUE (pumpUntil ([&] { return juce::Component::getCurrentlyFocusedComponent() == nullptr; }, 5000))
        << "the window never heard it lost the keyboard";
    // The editor hears of its loss in a message of its own, posted then.
    handlePosted();
    if (HasFatalFailure())
        return;
    EXPECT_EQ (editorText (label), typed) << "the field ended while the keyboard was with nobody";

    manager.giveKeyboardTo (*window);
    ASSERT_TRUE (pumpUntil ([&] { return editorHoldsTheKeys (label); }, 5000))
        << "the window given the keyboard again never gave it to the field";
    const std::string more = name ? "Kick" : "2";
    input.type (more);
    EXPECT_TRUE (pumpUntil ([&] { return editorText (label) == typed + more; }, 5000))
        << "the keys never reached the field: " << editorText (label);
    input.pressKey (XInput::returnKey);
    if (name)
    {
        EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[2] == "Room-Kick"; }))
            << "the name went out as " << main->displayedRecord.txChannelNames[2];
        EXPECT_TRUE (renameFailures().empty()) << renameFailures().front();
    }
    else
    {
        EXPECT_TRUE (simSaw (parameterLine (qvr, mainGainId, ParameterEncoding::encodeMainGain (12.0f))))
            << "the typed value never went out";
        EXPECT_EQ (sim.count (gainTyped), 0u) << "the value went out unfinished";
    }
}

namespace
{
    using Nobody = WindowManagerStandIn::Nobody;

    const NobodyCase nobodyCases[] = {
        { "ANameWithNobody", Typed::tandiName, Nobody::none },
        { "AGainBoxWithNobody", Typed::qvrGainBox, Nobody::none },
    };
}

INSTANTIATE_TEST_SUITE_P (OnABareXServer, KeyboardWithNobody, ::testing::ValuesIn (nobodyCases),
                          [] (const auto& info) { return std::string (info.param.name); });
