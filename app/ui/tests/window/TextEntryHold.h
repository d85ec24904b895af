// Message thread (the test's): the main window's text fields typed into with
// real X clicks and keys, against brolix-sim.
#pragma once

#include "PersonAtTheWindow.h"

#include "engine/protocol/ParameterEncoding.h"

namespace textentry
{
    const std::string qvr = "QVR-Mic";
    const std::string tandi = "Tandi-8ch";
    constexpr int mainGainId = 4;

    // X key symbols of keysymdef.h the cases hold down for a command.
    constexpr XInput::Key controlKey = 0xffe3, altKey = 0xffe9, sKey = 0x73;

    /** The window's frames stopped, as a busy machine stops them, until it goes. */
    struct FramesHeld
    {
        explicit FramesHeld (MainComponent& window) : main (window) { main.refreshOnFrames = {}; }
        ~FramesHeld()
        {
            main.refreshOnFrames = juce::VBlankAttachment (&main, [&shown = main] { shown.refresh(); });
        }
        MainComponent& main;
    };

    /** The ways a person answers an alert. */
    enum class AnswerBy
    {
        returnKey,
        escapeKey,
        click
    };

    class TextEntryHold : public PersonAtTheWindow
    {
    protected:
        /** The simulator's devices, the window showing them, and the device clicked. */
        void showDevice (const std::string& name, DeviceModel model, std::vector<std::string> switches = {})
        {
            startSim (std::move (switches));
            showWindow (3);
            if (! HasFatalFailure())
                clickDevice (name, model);
        }

        /** QVR-Mic shown, and a first digit typed into its gain's value box
            (a click at the box's centre opens it; the click itself changes
            nothing, so it sends nothing). */
        void startTypingQvrGain (std::vector<std::string> switches = {})
        {
            showDevice (qvr, DeviceModel::qvrVelo, std::move (switches));
            if (! HasFatalFailure())
                typeInto (gainBox(), main->mic.mainGainValue, 1, "1");
        }

        /** Tandi-8ch shown, and a name typed into one of its channels (a double click opens it). */
        void startTypingTandiName (int channel, const std::string& text)
        {
            showDevice (tandi, DeviceModel::brolixTandi);
            if (! HasFatalFailure())
                typeIntoChannelName (channel, text);
        }

        juce::Label& gainBox() { return valueBoxOf (main->mic.mainGainValue); }

        /** The access code's field, opened by its keys (Ctrl+Alt+S). */
        void openAccessCode()
        {
            input.pressKey (sKey, { controlKey, altKey });
            ASSERT_TRUE (pumpUntil ([&] { return main->passwordEditor.hasKeyboardFocus (false); }, 5000))
                << "Ctrl+Alt+S opened no access code field";
        }

        /** The calibration view of the selected device, opened as the person does: its keys and its code. */
        void openCalibration()
        {
            openAccessCode();
            if (HasFatalFailure())
                return;
            input.type ("Hexplorn25q");
            input.pressKey (XInput::returnKey);
            ASSERT_TRUE (pumpUntil ([&] { return main->calibration.registerEditor.isShowing(); }))
                << "the calibration view never opened";
        }

        /** The register field clicked, holding the keyboard. */
        void clickRegisterField()
        {
            auto& field = main->calibration.registerEditor;
            input.clickCentreOf (field);
            ASSERT_TRUE (pumpUntil ([&] { return field.hasKeyboardFocus (false); }, 5000))
                << "a click gives it no focus";
        }

        /** The cases named for a window manager run under one (as a test of their own), the others on a bare server. */
        void expectTheWindowManagerItsNameSays()
        {
            const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
            const bool underAManager = suite.find ("UnderAWindowManager") != std::string::npos;
            ASSERT_EQ (input.windowManagerRuns(), underAManager)
                << "CTest starts a window manager (BROLIX_WINDOW_MANAGER) for the cases named UnderAWindowManager only";
        }

        /** The temperature alert on screen, if one is. */
        juce::AlertWindow* shownAlert()
        {
            return main->temperatureAlerts.empty() ? nullptr : main->temperatureAlerts.begin()->second.get();
        }

        /** A device overheating, and telling every controller so. */
        ::testing::AssertionResult overheat (const std::string& device)
        {
            if (auto done = simDid ("fault " + device + " temp-alarm"); ! done)
                return done;
            return simDid ("unsolicited " + device);
        }

        /** The alert's OK button, which a click answers it with. */
        static juce::TextButton* okButtonOf (juce::AlertWindow& alert)
        {
            for (auto* child : alert.getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    return button;
            return nullptr;
        }

        /** Answers the alert as a person does: a click on its button, Return or Escape. */
        void answer (juce::AlertWindow& alert, AnswerBy way)
        {
            if (way == AnswerBy::returnKey || way == AnswerBy::escapeKey)
            {
                input.pressKey (way == AnswerBy::returnKey ? XInput::returnKey : XInput::escapeKey);
                return;
            }
            auto* ok = okButtonOf (alert);
            ASSERT_NE (ok, nullptr) << "the alert has no button";
            // Where the screen shows it: a window manager may have moved the
            // alert and not yet told the framework.
            input.clickAt (input.shownCentreOf (*ok));
        }

        void answer (juce::AlertWindow& alert, bool byClick)
        {
            answer (alert, byClick ? AnswerBy::click : AnswerBy::returnKey);
        }

        /** A component under the root that a screen reader names so (a menu's or a menu bar's item). */
        static juce::Component* findTitled (juce::Component& root, const juce::String& title)
        {
            for (auto* child : root.getChildren())
            {
                if (auto* handler = child->getAccessibilityHandler();
                    handler != nullptr && handler->getTitle() == title)
                    return child;
                if (auto* found = findTitled (*child, title))
                    return found;
            }
            return nullptr;
        }

        /** The item of an open menu, on whichever window of the desktop shows it. */
        static juce::Component* menuItem (const juce::String& text)
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* found = findTitled (*desktop.getComponent (i), text); found != nullptr && found->isShowing())
                    return found;
            return nullptr;
        }

        /** Opens a menu of the menu bar with a click on its name. */
        void openMenu (const juce::String& name, const juce::String& itemShown)
        {
            auto* bar = findTitled (*main->menuBar, name);
            ASSERT_NE (bar, nullptr) << "the menu bar has no " << name;
            input.clickCentreOf (*bar);
            ASSERT_TRUE (pumpUntil ([&] { return menuItem (itemShown) != nullptr; }, 5000))
                << "a click on " << name << " opened no menu";
        }

        /** Clicks an item of the open menu, and waits until the menu is gone. */
        void chooseMenuItem (const juce::String& text)
        {
            auto* item = menuItem (text);
            ASSERT_NE (item, nullptr) << "the menu shows no " << text;
            // The framework's menu takes no release within 250 ms of its opening
            // (the one of the click that opened it): a person's click comes later.
            pumpFor (300);
            input.clickCentreOf (*item);
            ASSERT_TRUE (pumpUntil ([&] { return menuItem (text) == nullptr && ! main->menuOpen; }, 5000))
                << "the menu stays after a click on " << text;
        }

        static std::string stateLine (const std::string& device, int value)
        {
            return "rx: " + device + " TarrowAu ffff 000c0002000000" + hex (value);
        }

        /** Shift+S saves the selected device, and only it. */
        void expectShiftSSaves (const std::string& device)
        {
            const auto saves = sim.count (stateLine (device, 1));
            const auto saveOrReset = saveOrResetCount();
            input.type ("S");
            EXPECT_TRUE (pumpUntil ([&] { return sim.count (stateLine (device, 1)) > saves; }, 5000))
                << "Shift+S saved nothing: the keys are not the window's";
            pumpFor (300);
            EXPECT_EQ (saveOrResetCount(), saveOrReset + 1) << "Shift+S reached more than " << device;
        }
    };
}
