// The channel name editor belongs to the device whose channel it shows: a
// name typed while that device restarts or leaves (the window shows N/A, the
// selection is gone) still goes to that device, through real X clicks and
// keys. It lands when the device is back within the retry limit; otherwise
// the one failure line names the device. No rename ever names no device.
#include "MainWindowFixture.h"
#include "XScreen.h"

#include "engine/ChannelRenamer.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace
{
    const std::string tandi = "Tandi-8ch";
    const std::string typed = "EDIT-B3";
    const juce::String typedText (typed);
    constexpr int channel = 2; // the third, "03"

    struct AwayCase
    {
        const char* label;
        const char* command;     // what brolix-sim is told while the name is being typed
        bool backInsideTheLimit; // told to return right after the Return key; otherwise after the limit

        friend void PrintTo (const AwayCase& away, std::ostream* out) { *out << away.label; }
    };

    class NameEditorDevice : public MainWindowTest, public ::testing::WithParamInterface<AwayCase>
    {
    protected:
        void SetUp() override
        {
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
            int eventBase = 0, errorBase = 0, major = 0, minor = 0;
            ASSERT_TRUE (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) != False)
                << "the test's X server has no XTest extension";
        }

        void TearDown() override
        {
            MainWindowTest::TearDown();
            if (display != nullptr)
                XCloseDisplay (display);
        }

        /** Presses and releases the first button at the component's centre, once or twice in a row. */
        void clickCentreOf (juce::Component& component, int clicks = 1)
        {
            const auto point = component.getScreenBounds().getCentre();
            XTestFakeMotionEvent (display, -1, point.x, point.y, CurrentTime);
            for (int i = 0; i < clicks; ++i)
            {
                XTestFakeButtonEvent (display, 1, True, CurrentTime);
                XTestFakeButtonEvent (display, 1, False, CurrentTime);
            }
            XFlush (display);
        }

        void pressKey (KeySym symbol, bool shifted = false)
        {
            const auto shift = XKeysymToKeycode (display, XK_Shift_L);
            const auto key = XKeysymToKeycode (display, symbol);
            ASSERT_NE (key, 0) << "no key for " << XKeysymToString (symbol);
            if (shifted)
                XTestFakeKeyEvent (display, shift, True, CurrentTime);
            XTestFakeKeyEvent (display, key, True, CurrentTime);
            XTestFakeKeyEvent (display, key, False, CurrentTime);
            if (shifted)
                XTestFakeKeyEvent (display, shift, False, CurrentTime);
            XFlush (display);
        }

        /** Capitals, digits and '-' as a person types them on the server's keyboard. */
        void type (const std::string& text)
        {
            for (const char c : text)
            {
                if (c >= 'A' && c <= 'Z')
                    pressKey (XK_a + (c - 'A'), true);
                else if (c >= '0' && c <= '9')
                    pressKey (XK_0 + (c - '0'));
                else if (c == '-')
                    pressKey (XK_minus);
                else
                    FAIL() << "no key for '" << c << "'";
            }
        }

        /** Clicks the device's button at its centre and waits until the window shows that device. */
        void clickDevice (const std::string& name)
        {
            // A device back from a restart may drop out of the list once more
            // while its first refresh settles: its new button is clicked then.
            for (int attempt = 0; attempt < 5 && main->deviceNameText != juce::String (name); ++attempt)
            {
                ASSERT_TRUE (pumpUntil ([&] { return deviceButton (name) != nullptr; })) << name << " never listed";
                juce::Component::SafePointer<juce::Button> button (deviceButton (name));
                clickCentreOf (*button);
                pumpUntil ([&] { return main->deviceNameText == juce::String (name) || button == nullptr; }, 3000);
            }
            ASSERT_TRUE (pumpUntil ([&] {
                const auto record = main->getSelectedDeviceRecord();
                return main->deviceNameText == juce::String (name) && record.model == DeviceModel::brolixTandi
                       && record.heard != 0 && main->channelStrip.isVisible();
            })) << name
                << " never shown after a click on its button";
        }

        std::vector<std::string> renameFailures()
        {
            std::vector<std::string> lines;
            for (const auto& line : main->veloControl.getLog().copyLines())
                if (line.find (": Could not rename channel") != std::string::npos)
                    lines.push_back (line);
            return lines;
        }

        Display* display = nullptr;
    };
}

TEST_P (NameEditorDevice, ANameTypedWhileItsDeviceIsAwayKeepsItsDevice)
{
    const auto& away = GetParam();
    // A restart lasts until the device is told to return: the window shows
    // it gone for as long as the test needs, however late a busy machine
    // notices, and it is back exactly when the test says.
    startSim ({ "--restart-ms", "600000" });
    openWindow();
    ASSERT_TRUE (pumpUntil ([&] { return XScreen::isViewable (display, *window); })) << "the window never appeared";
    ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == 3; }))
        << "the simulator's devices never all listed";

    clickDevice (tandi);
    if (HasFatalFailure())
        return;
    auto& label = main->channelStrip.nameLabels[channel];
    ASSERT_TRUE (pumpUntil ([&] { return label.getText() == "03"; }));

    clickCentreOf (label, 2);
    ASSERT_TRUE (pumpUntil ([&] { return label.getCurrentTextEditor() != nullptr; }, 5000))
        << "a double click on the name opens no editor";
    type (typed);
    ASSERT_TRUE (pumpUntil (
        [&] { return label.getCurrentTextEditor() != nullptr && label.getCurrentTextEditor()->getText() == typedText; },
        5000))
        << "the typed name never stood in the editor";
    screenshot ("name-editor-typed-" + juce::String (away.label));

    ASSERT_TRUE (simDid (away.command + std::string (" ") + tandi));
    ASSERT_TRUE (pumpUntil ([&] { return main->header.deviceNameLabel.getText() == "N/A"; }))
        << "the window never showed the device gone";
    screenshot ("name-editor-device-away-" + juce::String (away.label));
    pressKey (XK_Return);

    const auto limitMs = (int) ChannelRenamer::retryLimit.count();
    if (away.backInsideTheLimit)
    {
        ASSERT_TRUE (simDid ("return " + tandi));
        // What a person does next: picks the device again once it is back, and
        // reads the name the device now holds.
        clickDevice (tandi);
        EXPECT_TRUE (pumpUntil (
            [&] { return main->displayedRecord.txChannelNames[channel] == typed && label.getText() == typedText; },
            limitMs + 10000))
            << "the name never reached " << tandi << ": it shows \"" << main->displayedRecord.txChannelNames[channel]
            << "\"";
        EXPECT_TRUE (renameFailures().empty()) << renameFailures().front();
    }
    else
    {
        EXPECT_TRUE (pumpUntil ([&] { return ! renameFailures().empty(); }, limitMs + 10000))
            << "the rename's end is never reported";
        ASSERT_TRUE (simDid ("return " + tandi));
        clickDevice (tandi);
        // The device's own name, read back: the rename ended at the limit and never lands late.
        EXPECT_TRUE (pumpUntil ([&] { return main->displayedRecord.txChannelNames[channel] == "03"; }))
            << main->displayedRecord.txChannelNames[channel];
        pumpFor (1000);
        EXPECT_EQ (main->displayedRecord.txChannelNames[channel], "03");
        EXPECT_EQ (label.getText(), "03");
        const auto failures = renameFailures();
        ASSERT_EQ (failures.size(), 1u);
        EXPECT_NE (failures[0].find (": Could not rename channel 3 of " + tandi + " to \"" + typed
                                     + "\": its routing link is not active"),
                   std::string::npos)
            << failures[0];
    }
    screenshot ("name-editor-device-back-" + juce::String (away.label));
    for (const auto& line : renameFailures())
        EXPECT_NE (line.find (" of " + tandi + " to "), std::string::npos) << "a rename naming no device: " << line;
    EXPECT_TRUE (sim.running());
}

INSTANTIATE_TEST_SUITE_P (MainWindowTest, NameEditorDevice,
                          ::testing::Values (AwayCase { "restart", "restart", true },
                                             AwayCase { "leave", "leave", false }),
                          [] (const auto& info) {
                              return std::string (info.param.backInsideTheLimit ? "RestartBackInsideTheLimit"
                                                                                : "LeavePastTheLimitThenReturn");
                          });
