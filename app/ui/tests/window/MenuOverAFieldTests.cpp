// A menu of the menu bar opened while a person types into a field, with real
// X clicks and keys: the field stays open under it with what was typed and
// nothing is sent for it; a command that only acts runs and leaves the field
// open, and the keys typed after the menu go on into the field; a command that
// opens a window ends the field as a click in that window would. After any
// menu the window's commands take their keys without a click.
#include "TextEntryHold.h"

#include <string>

using namespace textentry;

namespace
{
    enum class Field
    {
        none,          // Tandi-8ch shown, nothing typed
        tandiName,     // channel 3's name, "Room-" typed
        qvrGainBox,    // the QVR's gain box, "1" typed
        registerField, // the calibration view's register field, "1" typed
        accessCode     // the calibration access code, "Hexpl" typed
    };

    enum class MenuEnd
    {
        escape,  // closed without a command
        refresh, // Refresh Devices: acts only
        save,    // Save Settings to Device: acts only, on the device
        log      // Log: opens a window
    };

    struct MenuCase
    {
        const char* name;
        Field field;
        MenuEnd end;
    };

    void PrintTo (const MenuCase& menu, std::ostream* out) { *out << menu.name; }

    class MenuOverAField : public TextEntryHold, public ::testing::WithParamInterface<MenuCase>
    {
    protected:
        void SetUp() override
        {
            TextEntryHold::SetUp();
            expectTheWindowManagerItsNameSays();
        }

        void startField (Field field)
        {
            switch (field)
            {
                case Field::none:
                    showDevice (tandi, DeviceModel::brolixTandi);
                    break;
                case Field::tandiName:
                    startTypingTandiName (2, "Room-");
                    break;
                case Field::qvrGainBox:
                    startTypingQvrGain();
                    // The click that opened the box changed no value and sends none.
                    if (HasFatalFailure())
                        return;
                    EXPECT_EQ (setParameterCount (qvr), 0u) << "the click into the gain box sent a value";
                    break;
                case Field::registerField:
                    showDevice (qvr, DeviceModel::qvrVelo);
                    if (! HasFatalFailure())
                        openCalibration();
                    if (! HasFatalFailure())
                        clickRegisterField();
                    input.type ("1");
                    break;
                case Field::accessCode:
                    showDevice (qvr, DeviceModel::qvrVelo);
                    if (! HasFatalFailure())
                        openAccessCode();
                    input.type ("Hexpl");
                    break;
            }
            if (HasFatalFailure())
                return;
            ASSERT_TRUE (pumpUntil ([&] { return fieldText (field) == typedFirst (field); }, 5000))
                << fieldText (field);
        }

        static juce::String typedFirst (Field field)
        {
            switch (field)
            {
                case Field::none:
                    return {};
                case Field::tandiName:
                    return "Room-";
                case Field::accessCode:
                    return "Hexpl";
                case Field::qvrGainBox:
                case Field::registerField:
                    return "1";
            }
            return {};
        }

        /** What the field holds while it is open; "(closed)" once it ended. */
        juce::String fieldText (Field field)
        {
            switch (field)
            {
                case Field::none:
                    return {};
                case Field::tandiName:
                    return editorText (main->channelStrip.nameLabels[2]);
                case Field::qvrGainBox:
                    return editorText (gainBox());
                case Field::registerField:
                    return main->calibration.registerEditor.hasKeyboardFocus (false)
                               ? main->calibration.registerEditor.getText()
                               : juce::String ("(closed)");
                case Field::accessCode:
                    return main->passwordEditor.isVisible() ? main->passwordEditor.getText()
                                                            : juce::String ("(closed)");
            }
            return {};
        }

        static std::string deviceOf (Field field)
        {
            return field == Field::tandiName || field == Field::none ? tandi : qvr;
        }

        /** The keys typed after the menu go on into the field, which Return then ends as it ends it without a menu. */
        void expectTheKeysInTheField (Field field)
        {
            const auto before = typedFirst (field);
            const std::string more = field == Field::tandiName    ? "Kick"
                                     : field == Field::accessCode ? "orn25q"
                                     : field == Field::qvrGainBox ? "2"
                                                                  : "f";
            input.type (more);
            EXPECT_TRUE (pumpUntil ([&] { return fieldText (field) == before + more; }, 5000))
                << "the keys after the menu never reached the field: " << fieldText (field);
            input.pressKey (XInput::returnKey);
            if (field == Field::tandiName)
            {
                EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[2] == "Room-Kick"; }))
                    << "the name went out as " << main->displayedRecord.txChannelNames[2];
            }
            else if (field == Field::accessCode)
            {
                EXPECT_TRUE (pumpUntil ([&] { return main->calibration.registerEditor.isShowing(); }, 5000))
                    << "the code typed on after the menu never opened the calibration view";
            }
            else
            {
                EXPECT_TRUE (pumpUntil (
                    [&] { return fieldText (field) == "(closed)" || fieldText (field) == "(no editor)"; }, 5000))
                    << "Return left the field open";
            }
        }
    };
}

TEST_P (MenuOverAField, TheFieldStaysOrEndsAsAClickThereWouldAndTheKeysFollow)
{
    const auto& menu = GetParam();
    startField (menu.field);
    if (HasFatalFailure())
        return;
    const auto device = deviceOf (menu.field);
    const auto parametersBefore = setParameterCount (device);
    const auto saves = sim.count (stateLine (device, 1));
    const auto saveOrResetBefore = saveOrResetCount();

    openMenu ("File", "Refresh Devices");
    if (HasFatalFailure())
        return;
    EXPECT_EQ (fieldText (menu.field), typedFirst (menu.field)) << "the menu ended the field";
    switch (menu.end)
    {
        case MenuEnd::escape:
            input.pressKey (XInput::escapeKey);
            ASSERT_TRUE (pumpUntil ([&] { return menuItem ("Refresh Devices") == nullptr && ! main->menuOpen; }, 5000))
                << "Escape left the menu open";
            break;
        case MenuEnd::refresh:
            chooseMenuItem ("Refresh Devices");
            break;
        case MenuEnd::save:
            chooseMenuItem ("Save Settings to Device");
            EXPECT_TRUE (pumpUntil ([&] { return sim.count (stateLine (device, 1)) > saves; }, 5000))
                << "Save from the menu saved nothing";
            break;
        case MenuEnd::log:
            chooseMenuItem ("Log");
            EXPECT_TRUE (pumpUntil ([&] { return main->logWindow.isVisible(); }, 5000)) << "Log showed no log";
            break;
    }
    if (HasFatalFailure())
        return;
    pumpFor (300);

    if (menu.end == MenuEnd::log && menu.field != Field::none)
    {
        // Ended as a click in the log would end it: a label takes what was typed, the others keep or drop it.
        const auto left = fieldText (menu.field);
        EXPECT_TRUE (left == "(closed)" || left == "(no editor)") << "the field stays open under the log: " << left;
        if (menu.field == Field::tandiName)
        {
            EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[2] == "Room-"; }))
                << "the name typed went out as " << main->displayedRecord.txChannelNames[2];
        }
    }
    else
    {
        EXPECT_EQ (fieldText (menu.field), typedFirst (menu.field)) << "the field did not outlast the menu";
        EXPECT_EQ (setParameterCount (device), parametersBefore) << "a value went out for the field";
        if (menu.field == Field::tandiName)
        {
            EXPECT_EQ (main->veloControl.getDeviceRecord (tandi).txChannelNames[2], "03")
                << "the name went out unfinished";
        }
        if (menu.field != Field::none)
            expectTheKeysInTheField (menu.field);
        EXPECT_EQ (saveOrResetCount(), saveOrResetBefore + (menu.end == MenuEnd::save ? 1 : 0))
            << "a key typed after the menu saved or reset a device";
        EXPECT_FALSE (main->engineThread.isStopping()) << "a key typed after the menu quit the program";
    }
    expectShiftSSaves (device);
}

namespace
{
    std::string menuCaseName (const ::testing::TestParamInfo<MenuCase>& info) { return info.param.name; }

    // Every field, and the window's keys with none, kept over a menu and after it, with or without a window manager.
    const MenuCase menuCases[] = {
        { "NothingTypedRefreshDevices", Field::none, MenuEnd::refresh },
        { "NothingTypedLogOpened", Field::none, MenuEnd::log },
        { "NameMenuClosedByEscape", Field::tandiName, MenuEnd::escape },
        { "NameRefreshDevices", Field::tandiName, MenuEnd::refresh },
        { "NameSaveSettings", Field::tandiName, MenuEnd::save },
        { "NameLogOpened", Field::tandiName, MenuEnd::log },
        { "GainBoxMenuClosedByEscape", Field::qvrGainBox, MenuEnd::escape },
        { "GainBoxRefreshDevices", Field::qvrGainBox, MenuEnd::refresh },
        { "GainBoxLogOpened", Field::qvrGainBox, MenuEnd::log },
        { "RegisterFieldRefreshDevices", Field::registerField, MenuEnd::refresh },
        { "AccessCodeRefreshDevices", Field::accessCode, MenuEnd::refresh },
        { "AccessCodeLogOpened", Field::accessCode, MenuEnd::log },
    };
}

INSTANTIATE_TEST_SUITE_P (OnABareXServer, MenuOverAField, ::testing::ValuesIn (menuCases), menuCaseName);
INSTANTIATE_TEST_SUITE_P (UnderAWindowManager, MenuOverAField, ::testing::ValuesIn (menuCases), menuCaseName);
