// Layout and display rules of the windows, painted into images: no display.
#include "ui/look/Palette.h"
#include "ui/windows/AboutWindow.h"
#include "ui/windows/DFUWindow.h"
#include "ui/windows/DeviceListButtonsComponent.h"
#include "ui/windows/InfoWindow.h"
#include "ui/windows/InterfaceWindow.h"
#include "ui/windows/LogWindow.h"
#include "ui/windows/SettingsWindow.h"
#include "ui/windows/SystemTrayIcon.h"

#include "../WindowsTestSupport.h"
#include "engine/tests/DeviceKindsPrinting.h"

#include <gtest/gtest.h>

using juce::Rectangle;
using WindowsTest::near;

namespace
{
    namespace palette = BrolixPalette;

    // Supplies the devices and records each selection in order, so a click that selects twice or
    // picks the wrong name shows. Changing entries alone does not alter the buttons; the tests
    // call rebuild() after it. Each test declares its owner before the component that refers to
    // it, so the owner is destroyed last.
    struct FakeDeviceOwner : DeviceListButtonsComponent::Owner
    {
        std::vector<DeviceListEntry> entries;
        std::vector<std::string> selected;
        std::vector<DeviceListEntry> getDeviceListEntries() override { return entries; }
        void selectDevice (const std::string& name) override { selected.push_back (name); }
    };

    // Keeps every request as a pair, primary first, so an empty list proves that the window asked
    // for nothing.
    struct FakeInterfaceOwner : InterfaceWindow::Owner
    {
        std::vector<std::pair<juce::String, juce::String>> requests;
        void requestInterfaceChange (const juce::String& p, const juce::String& s) override
        {
            requests.emplace_back (p, s);
        }
    };

    // Plays the engine's store of lines not yet shown. The two counters tell a window that did not
    // ask from one that asked and got nothing.
    struct FakeLogSource : LogWindow::Source
    {
        std::vector<std::string> lines;
        int takes = 0, clears = 0;
        std::vector<std::string> takeNewLines() override
        {
            ++takes;
            // Hands the lines over and leaves an empty vector behind, so no line is given out
            // twice.
            return std::exchange (lines, {});
        }
        void clearNewLines() override
        {
            ++clears;
            lines.clear();
        }
    };

    // Records what the window asks for. In an LED request the first value is the network LEDs and
    // the second the UI LEDs.
    struct FakeSettingsOwner : SettingsWindow::Owner
    {
        std::vector<std::pair<bool, bool>> ledRequests;
        std::vector<int> brightnessRequests;
        void requestLedChange (bool n, bool u) override { ledRequests.emplace_back (n, u); }
        void requestBrightnessChange (int b) override { brightnessRequests.push_back (b); }
    };

    // Holds what the window reads about the device and the engine, and records what it sends. Both
    // facts are returned by value from plain fields, so a test can switch the device or the state
    // between two steps of the window.
    struct FakeFirmwareOwner : DFUWindow::Owner
    {
        FirmwareDeviceFacts device;
        FirmwareEngineStatus status;
        // Holds the last value the window set, so a test can see the overlay both raised and taken
        // down.
        bool overlay = false;
        std::vector<std::pair<std::string, juce::String>> updates;
        std::vector<std::string> reverts;
        FirmwareDeviceFacts getSelectedFirmwareDevice() override { return device; }
        FirmwareEngineStatus getFirmwareStatus() override { return status; }
        void requestFirmwareUpdate (const std::string& d, const juce::String& f) override
        {
            updates.emplace_back (d, f);
        }
        void requestFactoryRevert (const std::string& d) override { reverts.push_back (d); }
        void setOverlayVisible (bool v) override { overlay = v; }
    };
}

TEST (DeviceList, HasOneButtonPerAnsweringDeviceInNameOrder)
{
    FakeDeviceOwner owner;
    // The list draws its buttons with its parent's look and feel, as in the main window.
    Brolix_LookAndFeel mainLookAndFeel;
    DeviceListButtonsComponent list (owner);
    // The look and feel is declared before the list and so destroyed after it; the list is never
    // left with one that is gone.
    list.setLookAndFeel (&mainLookAndFeel);
    EXPECT_EQ (list.buttons.size(), 0);
    EXPECT_EQ (list.getHeight(), 0) << "no device, no height";

    // Given out of name order and with one silent device, so the two buttons below prove both the
    // sorting and the filter.
    owner.entries = { { "Tandi-8ch", true }, { "Silent", false }, { "QVR-Mic", true } };
    list.setTopLeftPosition (0, 104);
    list.rebuild();
    ASSERT_EQ (list.buttons.size(), 2);
    // Two rows of 60 make the height of 120, and the rebuild keeps the position set before it. The
    // buttons' own bounds count from the list's top, so the second starts at 60.
    EXPECT_EQ (list.getBounds(), Rectangle<int> (0, 104, 162, 120));
    EXPECT_EQ (list.buttons[0]->getButtonText(), "QVR-Mic");
    EXPECT_EQ (list.buttons[1]->getButtonText(), "Tandi-8ch");
    EXPECT_EQ (list.buttons[1]->getBounds(), Rectangle<int> (0, 60, 162, 60));
    EXPECT_EQ (list.buttons[0]->findColour (juce::TextButton::textColourOffId), palette::textGrey);
    EXPECT_EQ (list.buttons[0]->findColour (juce::TextButton::textColourOnId), palette::accentBlue);
    EXPECT_EQ (list.buttons[0]->findColour (juce::TextButton::buttonColourId).getAlpha(), 0);

    const auto image = WindowsTest::snapshot (list);
    // Lines one pixel thick centred on y = 60 and 120, from x 24 to 153, on a clear ground.
    for (int y : { 60, 120 })
    {
        // A one-pixel line centred on y = 60 covers half of row 59 and half of row 60, so it is
        // only partly opaque and its colour is compared after the alpha is set to full. Row y - 1
        // is read because at y = 120 the lower half falls outside the list's height.
        const auto line = image.getPixelAt (80, y - 1);
        EXPECT_GT (line.getAlpha(), 0) << "separator under the button ending at " << y;
        EXPECT_TRUE (near (line.withAlpha (1.0f), palette::darkGrey, 6)) << y;
        EXPECT_EQ (image.getPixelAt (10, y - 1).getAlpha(), 0) << "separators start at x 24";
        EXPECT_EQ (image.getPixelAt (158, y - 1).getAlpha(), 0) << "and end at 153";
    }
}

TEST (DeviceList, NeedsRebuildWhenAnsweringAndButtonsDisagree)
{
    struct Case
    {
        std::vector<DeviceListEntry> devices;
        std::vector<std::string> buttons;
        bool expected;
    };
    // A rebuild is due when a listed device answers without having a button, or has a button
    // without answering. A button whose device is not in the list at all does not count: { "a",
    // "gone" } against "a" alone gives false.
    const Case cases[] = {
        { {}, {}, false },
        { { { "a", true } }, { "a" }, false },
        { { { "a", true } }, {}, true },       // answered without a button
        { { { "a", false } }, { "a" }, true }, // stopped answering
        { { { "a", false } }, {}, false },
        { { { "a", true } }, { "a", "gone" }, false },       // gone from the map: the changed flag's job
        { { { "a", true }, { "A", true } }, { "a" }, true }, // names compare with case
    };
    for (const auto& c : cases)
        EXPECT_EQ (deviceButtonsNeedRebuild (c.devices, c.buttons), c.expected);
}

TEST (DeviceList, AClickSelectsExactlyTheDeviceName)
{
    FakeDeviceOwner owner;
    // The names differ only in the case of one letter, so a selection that ignored case could pick
    // the wrong device. The entries are set before the list is built, and its constructor already
    // makes the buttons.
    owner.entries = { { "Tandi-8ch", true }, { "tandi-8ch", true } };
    DeviceListButtonsComponent list (owner);
    // Upper case sorts first, so index 1 is "tandi-8ch". The click is posted as a message and has
    // no effect until messages are pumped.
    list.buttons[1]->triggerClick();
    WindowsTest::pumpMessages (500, [&] { return ! owner.selected.empty(); });
    ASSERT_EQ (owner.selected.size(), 1u);
    EXPECT_EQ (owner.selected[0], "tandi-8ch");
}

TEST (DeviceList, AClickOnItsWayReachesItsDeviceWhateverTheListDoesAroundIt)
{
    // A triggered click waits in the message queue, so the list can change before it is handled.
    // It has to follow the button's device and not its index: with "Alpha" added, index 1 becomes
    // "QVR-Mic", yet "Tandi-8ch" must be selected.
    struct Case
    {
        const char* change;
        std::vector<DeviceListEntry> after;
        std::vector<std::string> selected;
    };
    const Case cases[] = {
        { "a device listed above it",
          { { "Alpha", true }, { "QVR-Mic", true }, { "Tandi-8ch", true } },
          { "Tandi-8ch" } },
        { "the device above it gone", { { "Tandi-8ch", true } }, { "Tandi-8ch" } },
        { "the device above it silent", { { "QVR-Mic", false }, { "Tandi-8ch", true } }, { "Tandi-8ch" } },
        // Its own button goes with it: the click selects nothing, never the device now in its place.
        { "the device itself gone", { { "QVR-Mic", true }, { "Zed", true } }, {} },
    };
    for (const auto& c : cases)
    {
        FakeDeviceOwner owner;
        owner.entries = { { "QVR-Mic", true }, { "Tandi-8ch", true } };
        DeviceListButtonsComponent list (owner);
        // JUCE drops a posted click whose component has been deleted. The rebuild therefore has to
        // keep the button of a device that stays; removing and remaking it would lose the click.
        list.buttons[1]->triggerClick();
        // The list is laid out anew before the posted click is handled.
        owner.entries = c.after;
        list.rebuild();
        // In the last case no selection is expected, so the wait gives a wrong one time to appear
        // before the comparison.
        WindowsTest::pumpMessages (200, [&] { return ! owner.selected.empty(); });
        EXPECT_EQ (owner.selected, c.selected) << c.change;
        EXPECT_EQ (list.getListedNames(), listedDeviceNames (c.after)) << c.change;
    }
}

TEST (InfoWindow, LaysOutRowsAndTheLampAtItsSize)
{
    InfoWindow info;
    info.setSize (290, 344);
    EXPECT_EQ (info.title.getBounds(), Rectangle<int> (10, 20, 260, 20));
    // The rows follow each other at a step of 16, which is also their height, so they touch
    // without overlapping.
    const int rowYs[] = { 60, 76, 92, 108, 124 };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (info.rowNames[(size_t) i].getBounds(), Rectangle<int> (10, rowYs[i], 260, 16));
        // Name and value share one rectangle; the value is aligned to the right, so the two texts
        // stand at opposite ends of the row.
        EXPECT_EQ (info.rowValues[(size_t) i].getBounds(), info.rowNames[(size_t) i].getBounds());
    }
    EXPECT_EQ (info.networkHeader.getBounds(), Rectangle<int> (10, 160, 260, 20));
    EXPECT_EQ (info.getLampDisc(), Rectangle<int> (251, 161, 18, 18));
    // The dot is centred in the disc: (18 - 6) / 2 = 6 pixels in from each side, so 251 + 6 = 257
    // and 161 + 6 = 167.
    EXPECT_EQ (info.getLampDot(), Rectangle<int> (257, 167, 6, 6));
    EXPECT_EQ (info.clockHeader.getBounds(), Rectangle<int> (10, 200, 260, 20));
    // The clock rows start anew at y 240 with the same step of 16, which puts row 7 at 240 + 2 *
    // 16 = 272.
    EXPECT_EQ (info.rowNames[5].getBounds(), Rectangle<int> (10, 240, 260, 16));
    EXPECT_EQ (info.rowNames[7].getBounds(), Rectangle<int> (10, 272, 260, 16));
    EXPECT_EQ (info.bitDepthName.getBounds(), Rectangle<int> (10, 308, 260, 20));
    EXPECT_EQ (info.rowValues[InfoWindow::bitDepthRow].getBounds(), Rectangle<int> (10, 308, 260, 20));
    EXPECT_EQ (info.closeButton.getBounds(), Rectangle<int> (265, 0, 25, 25));
    EXPECT_EQ (info.rowValues[0].getJustificationType(), juce::Justification::centredRight);
    EXPECT_EQ (info.rowNames[0].getFont().getHeight(), 14.0f);
    EXPECT_EQ (info.title.getFont().getHeight(), 17.0f);
}

TEST (InfoWindow, ShowsTextsWithUnitsAndTheSyncLamp)
{
    InfoWindow info;
    info.setSize (290, 344);
    // The units are added to whatever text comes in, so even a missing value is shown with its kHz
    // or bit.
    info.setDeviceInfo ("n/a", "n/a", "n/a", "n/a", "n/a", false, "n/a", "n/a", "n/a", "n/a");
    EXPECT_EQ (info.rowValues[InfoWindow::sampleRateRow].getText(), "n/a kHz");
    EXPECT_EQ (info.rowValues[InfoWindow::bitDepthRow].getText(), "n/a bit");
    auto image = WindowsTest::snapshot (info);
    // The point (260, 170) lies inside the dot, which spans x 257 to 262, while (253, 170) lies on
    // the disc beside it. Reading both tells a change of the dot from a change of the whole lamp.
    EXPECT_TRUE (near (image.getPixelAt (260, 170), palette::textGrey)) << "dot in the ground colour";
    EXPECT_TRUE (near (image.getPixelAt (253, 170), palette::mediumGrey)) << "disc";

    info.setDeviceInfo (
        "Tandi-8ch", "Brolix Tandi", "1.8", "10.0.0.2", "00:1d:c1:00:0a:10", true, "48", "None", "Locked", "24");
    EXPECT_EQ (info.rowValues[InfoWindow::nameRow].getText(), "Tandi-8ch");
    EXPECT_EQ (info.rowValues[InfoWindow::macRow].getText(), "00:1d:c1:00:0a:10");
    EXPECT_EQ (info.rowValues[InfoWindow::sampleRateRow].getText(), "48 kHz");
    EXPECT_EQ (info.rowValues[InfoWindow::syncRow].getText(), "Locked");
    EXPECT_EQ (info.rowValues[InfoWindow::bitDepthRow].getText(), "24 bit");
    image = WindowsTest::snapshot (info);
    EXPECT_TRUE (near (image.getPixelAt (260, 170), palette::accentGreen)) << "green dot";
    EXPECT_TRUE (near (image.getPixelAt (253, 170), palette::mediumGrey));
}

TEST (AboutWindow, DrawsTitleNoticeAndVersionInTheirBands)
{
    AboutWindow about;
    about.setSize (350, 180);
    EXPECT_EQ (about.closeButton.getBounds(), Rectangle<int> (325, 0, 25, 25));
    const auto image = WindowsTest::snapshot (about);
    // The scan stops at x 320, short of the close button at x 325; otherwise the button's cross
    // could count as text in the empty rows at the top.
    const auto ink = [&] (int y) { return WindowsTest::rowHasInk (image, y, 30, 320, palette::textGrey); };

    // A band passes if one of its rows has ink, since the exact rows depend on the font's shapes.
    // The gap and the space above the title are stricter: there no row may have any.
    bool titleInk = false, noticeInk = false, versionInk = false;
    for (int y = 60; y <= 85; ++y)
        titleInk |= ink (y);
    for (int y = 86; y < 95; ++y)
        EXPECT_FALSE (ink (y)) << "gap at " << y;
    for (int y = 95; y < 112; ++y)
        noticeInk |= ink (y);
    for (int y = 115; y < 132; ++y)
        versionInk |= ink (y);
    EXPECT_TRUE (titleInk);
    EXPECT_TRUE (noticeInk);
    EXPECT_TRUE (versionInk);
    for (int y = 0; y < 55; ++y)
        EXPECT_FALSE (ink (y)) << "title is bottom-aligned, row " << y;
}

TEST (InterfaceWindow, LaysOutBoxesAndButtonAtItsSize)
{
    FakeInterfaceOwner owner;
    InterfaceWindow window (owner);
    window.setSize (410, 120);
    EXPECT_EQ (window.primaryLabel.getBounds(), Rectangle<int> (15, 15, 100, 20));
    EXPECT_EQ (window.primaryBox.getBounds(), Rectangle<int> (115, 15, 280, 20));
    EXPECT_EQ (window.secondaryLabel.getBounds(), Rectangle<int> (15, 55, 100, 20));
    EXPECT_EQ (window.secondaryBox.getBounds(), Rectangle<int> (115, 55, 280, 20));
    // Centred in the width: (410 - 100) / 2 = 155.
    EXPECT_EQ (window.closeButton.getBounds(), Rectangle<int> (155, 90, 100, 25));
    EXPECT_EQ (window.primaryLabel.getText(), "Interface1");
    EXPECT_EQ (window.secondaryLabel.getText(), "Interface2");
    EXPECT_EQ (window.primaryBox.findColour (juce::ComboBox::backgroundColourId), palette::lightGrey);
    // "None" can be offered before any interface is known, although the boxes themselves hold no
    // items yet.
    EXPECT_EQ (window.getAvailableInterfaces(), juce::StringArray ("None"));
    EXPECT_EQ (window.primaryBox.getNumItems(), 0) << "empty until the refresh fills it";
}

TEST (InterfaceWindow, OffersTheManagersInterfacesForOneAndTwoNetworks)
{
    struct Case
    {
        juce::StringArray options;
        juce::String primary, secondary;
        int primaryIndex, secondaryIndex;
    };
    // The expected indices are positions in the options, where "None" comes last: index 1 with one
    // interface, 2 with two.
    const Case cases[] = {
        { { "eth0", "None" }, "eth0", "None", 0, 1 },         // one network: secondary "None"
        { { "eth0", "eth1", "None" }, "eth0", "eth1", 0, 1 }, // two networks
        { { "eth0", "eth1", "None" }, "eth1", "None", 1, 2 },
    };
    for (const auto& c : cases)
    {
        FakeInterfaceOwner owner;
        InterfaceWindow window (owner);
        window.setAvailableInterfaces (c.options);
        EXPECT_EQ (window.primaryBox.getNumItems(), c.options.size());
        EXPECT_EQ (window.secondaryBox.getNumItems(), c.options.size());
        // Item ids start at 1 because a JUCE combo box uses id 0 for no selection; the index of
        // the same item is 0.
        EXPECT_EQ (window.primaryBox.getItemId (0), 1);
        // Filling the box must not choose an interface by itself; the selection comes with the
        // pair set below.
        EXPECT_EQ (window.primaryBox.getSelectedItemIndex(), -1);

        window.setInterfaceList (c.primary, c.secondary);
        EXPECT_EQ (window.primaryBox.getSelectedItemIndex(), c.primaryIndex);
        EXPECT_EQ (window.secondaryBox.getSelectedItemIndex(), c.secondaryIndex);
        EXPECT_TRUE (owner.requests.empty()) << "the engine's pair is shown without a request";

        // A refill keeps the remembered pair.
        window.setAvailableInterfaces (c.options);
        EXPECT_EQ (window.primaryBox.getSelectedItemIndex(), c.primaryIndex);
        EXPECT_EQ (window.getChosenSecondary(), c.secondary);
    }
}

TEST (InterfaceWindow, NamesMatchIgnoringCaseButSelectOnlyExactly)
{
    FakeInterfaceOwner owner;
    InterfaceWindow window (owner);
    window.setAvailableInterfaces ({ "eth0", "eth1", "None" });
    // The first name differs from a list entry only in case and the second is not in the list, so
    // the two take different paths: one is stored in the spelling given, the other leaves the
    // secondary unset.
    window.setInterfaceList ("ETH1", "wlan9");
    EXPECT_EQ (window.getChosenPrimary(), "ETH1") << "stored";
    EXPECT_EQ (window.primaryBox.getSelectedItemIndex(), -1) << "but nothing selected";
    EXPECT_EQ (window.getChosenSecondary(), "") << "a name the list lacks changes nothing";
    EXPECT_EQ (window.secondaryBox.getSelectedItemIndex(), -1);
}

TEST (InterfaceWindow, AUsersChoiceBecomesARequestEvenForEqualNames)
{
    FakeInterfaceOwner owner;
    InterfaceWindow window (owner);
    window.setSize (410, 120); // registers the listener
    window.setAvailableInterfaces ({ "eth0", "eth1", "None" });
    window.setInterfaceList ("eth0", "None");

    // The synchronous notification stands in for a person's choice and reaches the owner before
    // the next line, so no messages need pumping. Index 0 is "eth0", the same as the primary, and
    // the request must carry the pair unchanged.
    window.secondaryBox.setSelectedItemIndex (0, juce::sendNotificationSync);
    ASSERT_EQ (owner.requests.size(), 1u);
    EXPECT_EQ (owner.requests[0].first, "eth0");
    EXPECT_EQ (owner.requests[0].second, "eth0");
    EXPECT_EQ (window.getChosenSecondary(), "eth0");
}

TEST (LogWindow, LaysOutTheViewAndThreeButtons)
{
    FakeLogSource source;
    LogWindow window (source);
    window.setSize (450, 420);
    EXPECT_EQ (window.textView.getBounds(), Rectangle<int> (5, 5, 440, 380));
    // Three buttons of 140 with gaps of 10 fill the view's width: they start at 5, 155 and 305 and
    // end at 445. They stand 5 below the view, which ends at 385.
    EXPECT_EQ (window.copyButton.getBounds(), Rectangle<int> (5, 390, 140, 25));
    EXPECT_EQ (window.clearButton.getBounds(), Rectangle<int> (155, 390, 140, 25));
    EXPECT_EQ (window.closeButton.getBounds(), Rectangle<int> (305, 390, 140, 25));
    EXPECT_TRUE (window.textView.isReadOnly());
    EXPECT_TRUE (window.textView.isMultiLine());
    EXPECT_FALSE (window.textView.isCaretVisible());
    EXPECT_EQ (window.textView.getTextToShowWhenEmpty(), "No log messages");
    EXPECT_EQ (window.textView.findColour (juce::TextEditor::backgroundColourId), palette::textGrey);
}

TEST (LogWindow, KeepsTheNewest500Lines)
{
    ShownLogLines shown;
    std::vector<std::string> lines;
    for (int i = 0; i < 700; ++i)
        lines.push_back ("line " + std::to_string (i));
    shown.append ({ lines.begin(), lines.begin() + 300 });
    shown.append ({ lines.begin() + 300, lines.end() });
    EXPECT_EQ (shown.size(), 500u);
    const auto text = shown.joined();
    EXPECT_TRUE (text.startsWith ("line 200\nline 201\n"));
    // The joined text ends with the last line itself, without a line break after it.
    EXPECT_TRUE (text.endsWith ("line 698\nline 699"));
}

TEST (LogWindow, HiddenItLeavesLinesWithTheEngineAndClearEmptiesBoth)
{
    FakeLogSource source;
    LogWindow window (source);
    window.setSize (450, 420);
    source.lines = { "5 Mar 2024 9:07:03:045: one" };
    // Called by hand, so the test does not wait for the timer. The window has a size but was never
    // put on the desktop, so JUCE does not count it as showing and the lines must stay with their
    // source.
    window.timerCallback();
    EXPECT_EQ (source.takes, 0) << "not showing: nothing taken";
    EXPECT_EQ (source.lines.size(), 1u);

    window.clearButton.triggerClick();
    // The click arrives as a message, so the checks wait until the source has been told to clear.
    WindowsTest::pumpMessages (500, [&] { return source.clears > 0; });
    EXPECT_EQ (source.clears, 1);
    EXPECT_TRUE (source.lines.empty()) << "lines not yet shown are discarded too";
    EXPECT_EQ (window.getShownLines().size(), 0u);
    EXPECT_TRUE (window.textView.isEmpty());
}

TEST (SettingsWindow, LaysOutRowsAroundTheControlsCentreLine)
{
    FakeSettingsOwner owner;
    SettingsWindow window (owner);
    window.setSize (350, 180);
    EXPECT_EQ (window.closeButton.getBounds(), Rectangle<int> (325, 0, 25, 25));
    EXPECT_EQ (window.title.getBounds(), Rectangle<int> (10, 10, 100, 30));
    // Both notices cover the whole window less a margin of 10, over the rows, so only their
    // visibility keeps them from hiding the controls.
    EXPECT_EQ (window.firmwareNotice.getBounds(), Rectangle<int> (10, 10, 330, 160));
    EXPECT_EQ (window.noDeviceNotice.getBounds(), Rectangle<int> (10, 10, 330, 160));
    EXPECT_EQ (window.networkLedsLabel.getBounds(), Rectangle<int> (10, 55, 75, 25));
    EXPECT_EQ (window.networkLedsToggle.getBounds(), Rectangle<int> (200, 55, 50, 25));
    EXPECT_EQ (window.uiLedsLabel.getBounds(), Rectangle<int> (10, 85, 75, 25));
    EXPECT_EQ (window.uiLedsToggle.getBounds(), Rectangle<int> (200, 85, 50, 25));
    EXPECT_EQ (window.brightnessLabel.getBounds(), Rectangle<int> (10, 115, 75, 25));
    EXPECT_EQ (window.brightnessSlider.getBounds(), Rectangle<int> (125, 115, 200, 25));
    // Proves the type: if the window used another look and feel, the cast would give null and the
    // two pointers would differ.
    EXPECT_EQ (&window.getLookAndFeel(), dynamic_cast<Brolix_LookAndFeel*> (&window.getLookAndFeel()))
        << "installs its own look and feel";

    // Every row and no notice until the first selection.
    EXPECT_TRUE (window.uiLedsToggle.isVisible());
    EXPECT_FALSE (window.noDeviceNotice.isVisible());
    EXPECT_FALSE (window.firmwareNotice.isVisible());
}

TEST (SettingsWindow, ShowsTheRowsThatFitTheModel)
{
    struct Case
    {
        DeviceModel model;
        bool supported;
        bool network, ui, firmware, noDevice;
    };
    // An unknown model gives the no-device notice whatever the support flag says. In these rows
    // the flag changes the outcome only for plindarVelo, which swaps its network row for the
    // firmware notice; brolixTandi keeps both rows either way.
    const Case cases[] = {
        { DeviceModel::unknown, false, false, false, false, true },
        { DeviceModel::unknown, true, false, false, false, true },
        { DeviceModel::plindarVelo, true, true, false, false, false },
        { DeviceModel::plindarVelo, false, false, false, true, false },
        { DeviceModel::qvrVelo, true, false, false, false, false },
        { DeviceModel::brolixTandi, false, true, true, false, false },
        { DeviceModel::brolixTandi, true, true, true, false, false },
    };
    FakeSettingsOwner owner;
    // One window goes through all the cases, so each call must also undo the one before: the
    // fourth case has to hide the network row that the third one showed.
    SettingsWindow window (owner);
    for (const auto& c : cases)
    {
        window.setFirmwareSupport (c.model, c.supported);
        EXPECT_EQ (window.networkLedsToggle.isVisible(), c.network) << c.model << c.supported;
        EXPECT_EQ (window.networkLedsLabel.isVisible(), c.network) << c.model << c.supported;
        EXPECT_EQ (window.uiLedsToggle.isVisible(), c.ui) << c.model << c.supported;
        EXPECT_EQ (window.brightnessSlider.isVisible(), c.ui) << c.model << c.supported;
        EXPECT_EQ (window.firmwareNotice.isVisible(), c.firmware) << c.model << c.supported;
        EXPECT_EQ (window.noDeviceNotice.isVisible(), c.noDevice) << c.model << c.supported;
        EXPECT_EQ (window.getFirmwareSupport(), c.model);
    }
}

TEST (SettingsWindow, DeviceValuesRecolourWithoutRequests)
{
    FakeSettingsOwner owner;
    SettingsWindow window (owner);
    const auto dimmed = juce::Colour (0xff386996u);

    // These setters carry values that come from the device. Sending them on as requests would echo
    // them back to it, which the empty lists at the end rule out.
    window.setNetworkLeds (1);
    window.setUiLeds (0);
    window.setBrightness (200);
    EXPECT_EQ (window.networkLedsToggle.findColour (juce::Slider::thumbColourId), palette::accentBlue);
    EXPECT_EQ (window.uiLedsToggle.findColour (juce::Slider::thumbColourId), dimmed);
    EXPECT_FALSE (window.brightnessSlider.isEnabled()) << "UI LEDs off: no brightness";
    window.setUiLeds (1);
    EXPECT_TRUE (window.brightnessSlider.isEnabled());
    EXPECT_EQ (window.getBrightness(), 200);
    // Gives a change notification sent as a message the chance to arrive; without this the empty
    // lists would prove less.
    WindowsTest::pumpMessages (50);
    EXPECT_TRUE (owner.ledRequests.empty());
    EXPECT_TRUE (owner.brightnessRequests.empty());
}

TEST (SettingsWindow, UserChangesRequestOnceAndBrightnessOnlyOnRelease)
{
    FakeSettingsOwner owner;
    SettingsWindow window (owner);
    // The model must be one with a UI LEDs row, or the toggle's value would not count in the
    // request.
    window.setFirmwareSupport (DeviceModel::brolixTandi, true);
    // Each within a gesture, as a click makes it: the toggle sends at the gesture's end.
    {
        // The gesture begins here and ends when the block closes, so the request is already
        // recorded at the check below.
        juce::Slider::ScopedDragNotification gesture (window.uiLedsToggle);
        window.uiLedsToggle.setValue (1, juce::sendNotificationSync);
    }
    ASSERT_EQ (owner.ledRequests.size(), 1u);
    EXPECT_EQ (owner.ledRequests[0], std::make_pair (false, true));
    // Network LEDs alone give 1 and UI LEDs alone give 2.
    EXPECT_EQ (ledParameterValue (false, true), 2);

    window.brightnessSlider.setValue (128.0, juce::sendNotificationSync);
    window.brightnessSlider.setValue (129.0, juce::sendNotificationSync);
    EXPECT_TRUE (owner.brightnessRequests.empty()) << "moving sends nothing";
    // Ends the drag by hand. Of the two values set while moving, only the last one, 129, is sent,
    // and once.
    window.brightnessSlider.onDragEnd();
    ASSERT_EQ (owner.brightnessRequests.size(), 1u);
    EXPECT_EQ (owner.brightnessRequests[0], 129);

    // A Plindar panel has no UI LEDs row: the toggle's value does not count.
    window.setFirmwareSupport (DeviceModel::plindarVelo, true);
    // The toggle was set to 1 above, yet it reads as off as soon as the model has no such row. The
    // request below must therefore carry false for it.
    EXPECT_FALSE (window.isUiLedsOn());
    {
        juce::Slider::ScopedDragNotification gesture (window.networkLedsToggle);
        window.networkLedsToggle.setValue (1, juce::sendNotificationSync);
    }
    EXPECT_EQ (owner.ledRequests.back(), std::make_pair (true, false));
    EXPECT_EQ (ledParameterValue (true, false), 1);
}

TEST (DFUWindow, LaysOutButtonsDeviceLabelAndMessages)
{
    FakeFirmwareOwner owner;
    DFUWindow window (owner);
    window.setSize (450, 120);
    EXPECT_EQ (window.updateButton.getBounds(), Rectangle<int> (5, 90, 140, 25));
    EXPECT_EQ (window.revertButton.getBounds(), Rectangle<int> (155, 90, 140, 25));
    EXPECT_EQ (window.closeButton.getBounds(), Rectangle<int> (305, 90, 140, 25));
    EXPECT_EQ (window.deviceLabel.getBounds(), Rectangle<int> (5, 5, 440, 30));
    // The five messages share one place under the device label, so showing two together would
    // print one over the other. At the start none of them shows.
    for (auto* label : { &window.statusLabel,
                         &window.revertLabel,
                         &window.revertQuestion,
                         &window.updateQuestion,
                         &window.fileErrorLabel })
    {
        EXPECT_EQ (label->getBounds(), Rectangle<int> (5, 35, 440, 50));
        EXPECT_FALSE (label->isVisible());
    }
    EXPECT_TRUE (window.deviceLabel.isVisible());
}

TEST (DFUWindow, DrivesButtonsAndOverlayFromTheEngineState)
{
    FakeFirmwareOwner owner;
    owner.device = { "Tandi-8ch", DeviceModel::brolixTandi, 1, 8, "00:1d:c1:00:0a:10" };
    DFUWindow window (owner);
    window.setSize (450, 120);
    // One tick, called by hand, copies the owner's device and status into the window; nothing here
    // depends on the timer running.
    window.timerCallback();
    EXPECT_EQ (window.deviceLabel.getText(), "Mic to update/revert: Tandi-8ch v1.8");
    EXPECT_TRUE (window.updateButton.isEnabled());

    // The first flag marks an update as running, and the progress is a fraction shown in per cent
    // with one decimal: 0.3746 becomes 37.46 and is rounded to 37.5.
    owner.status = { true, false, false, false, 0.3746 };
    window.timerCallback();
    EXPECT_TRUE (owner.overlay);
    EXPECT_FALSE (window.updateButton.isEnabled());
    EXPECT_FALSE (window.closeButton.isEnabled());
    EXPECT_TRUE (window.statusLabel.isVisible());
    EXPECT_EQ (window.statusLabel.getText(), "Updating  progress = 37.5 % ") << "no target was requested here";

    // The default status means that nothing is running. The next tick has to undo the whole lock,
    // the overlay as well as the buttons.
    owner.status = {};
    window.timerCallback();
    EXPECT_FALSE (owner.overlay) << "never left locked";
    EXPECT_TRUE (window.closeButton.isEnabled());
}

TEST (DFUWindow, ConfirmsAndSendsThroughItsOwner)
{
    FakeFirmwareOwner owner;
    owner.device = { "Tandi-8ch", DeviceModel::brolixTandi, 1, 8, "00:1d:c1:00:0a:10" };
    DFUWindow window (owner);
    window.setSize (450, 120);

    // Used only for a unique name in the temporary folder; the path becomes a directory that holds
    // the firmware file.
    const juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto firmware = folder.getChildFile ("BLXTND_VELO_v_1_9_XTC_15_3.bin");
    juce::MemoryBlock bytes (2049, true);
    ASSERT_TRUE (firmware.replaceWithData (bytes.getData(), bytes.getSize()));

    // Called directly in place of the file dialog. Choosing a file sends nothing yet: it turns the
    // update button into the confirming one and the close button into a cancel.
    window.onFirmwareFileChosen (firmware.getFullPathName());
    EXPECT_EQ (window.updateButton.getButtonText(), "Click To Update");
    EXPECT_TRUE (window.updateQuestion.isVisible());
    EXPECT_EQ (window.closeButton.getButtonText(), "Cancel Update");

    window.updateButton.triggerClick();
    WindowsTest::pumpMessages (500, [&] { return ! owner.updates.empty(); });
    ASSERT_EQ (owner.updates.size(), 1u);
    EXPECT_EQ (owner.updates[0].first, "Tandi-8ch");
    EXPECT_EQ (owner.updates[0].second, firmware.getFullPathName());

    // The same file for a device selected after the check goes nowhere.
    window.onFirmwareFileChosen (firmware.getFullPathName());
    // The device changes between choosing the file and the confirming click. The count of updates
    // must stay at one, so the file checked for one device is not sent to another.
    owner.device.name = "Other";
    window.updateButton.triggerClick();
    WindowsTest::pumpMessages (200, [&] { return window.fileErrorLabel.isVisible(); });
    EXPECT_EQ (owner.updates.size(), 1u);
    EXPECT_TRUE (window.fileErrorLabel.isVisible());
    EXPECT_EQ (window.fileErrorLabel.getText(), FirmwareUpdateFlow::deviceChangedText);

    // A revert takes two clicks, the first asking and the second sending. Messages are pumped
    // between them because the second click has to find the question already up.
    window.revertButton.triggerClick();
    WindowsTest::pumpMessages (200, [&] { return window.revertQuestion.isVisible(); });
    EXPECT_EQ (window.revertButton.getButtonText(), "Click To Revert");
    window.revertButton.triggerClick();
    WindowsTest::pumpMessages (500, [&] { return ! owner.reverts.empty(); });
    ASSERT_EQ (owner.reverts.size(), 1u);
    EXPECT_EQ (owner.reverts[0], "Other");
    // The temporary file object deletes a single file, not a folder with something in it, so the
    // folder is removed here.
    folder.deleteRecursively();
}

// A person picks a file, it goes away or changes before the confirming click:
// the click on the update button says why nothing started and the window is
// back to choosing a file; the owner gets no update request.
TEST (DFUWindow, AnUpdateClickOnAFileThatChangedSaysWhy)
{
    struct Case
    {
        const char* what;
        void (*change) (const juce::File&);
        const char* text;
    };
    // The lambdas capture nothing, so they fit the plain function pointer. Appending one character
    // takes the file from 2049 to 2050 bytes, enough for the check to notice.
    const Case cases[] = {
        { "gone", [] (const juce::File& f) { f.deleteFile(); }, FirmwareUpdateFlow::fileGoneText },
        { "changed size", [] (const juce::File& f) { f.appendText ("x"); }, FirmwareUpdateFlow::fileChangedText },
    };

    const juce::TemporaryFile folderFile;
    const auto folder = folderFile.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto firmware = folder.getChildFile ("BLXTND_VELO_v_1_9_XTC_15_3.bin");
    for (const auto& c : cases)
    {
        FakeFirmwareOwner owner;
        owner.device = { "Tandi-8ch", DeviceModel::brolixTandi, 1, 8, "00:1d:c1:00:0a:10" };
        DFUWindow window (owner);
        window.setSize (450, 120);
        // JUCE finds no component at a point of an invisible window, so the lookup of the button
        // below needs this.
        window.setVisible (true);
        window.timerCallback();

        juce::MemoryBlock bytes (2049, true);
        // Written anew for each case, because the first one deletes the file and the second makes
        // it longer.
        ASSERT_TRUE (firmware.replaceWithData (bytes.getData(), bytes.getSize())) << c.what;
        window.onFirmwareFileChosen (firmware.getFullPathName());
        ASSERT_EQ (window.updateButton.getButtonText(), "Click To Update") << c.what;
        c.change (firmware);

        const auto centre = window.updateButton.getBounds().getCentre();
        // A triggered click goes straight to the button, whatever lies over it. This check shows
        // that a real click at that place would reach it too.
        ASSERT_EQ (window.getComponentAt (centre), &window.updateButton) << c.what;
        window.updateButton.triggerClick();
        WindowsTest::pumpMessages (500, [&] { return window.fileErrorLabel.isVisible(); });

        EXPECT_TRUE (owner.updates.empty()) << c.what;
        EXPECT_TRUE (window.fileErrorLabel.isVisible()) << c.what;
        EXPECT_EQ (window.fileErrorLabel.getText(), juce::String (c.text)) << c.what;
        EXPECT_FALSE (window.updateQuestion.isVisible()) << c.what;
        EXPECT_EQ (window.updateButton.getButtonText(), "Device Firmware Update") << c.what;
        EXPECT_EQ (window.closeButton.getButtonText(), "Close") << c.what;
        EXPECT_TRUE (window.updateButton.isEnabled()) << c.what;
        // A tick refreshes the window from the engine's idle status, which must not wipe the
        // message before a person has read it.
        window.timerCallback();
        EXPECT_TRUE (window.fileErrorLabel.isVisible()) << c.what << ": the next tick keeps the reason";
    }
    folder.deleteRecursively();
}

// This binary runs under a bare X server of its own (no window manager, no
// tray, no atoms made by others), where building the framework's tray
// component alone ends the process with an X error.
TEST (SystemTray, WithoutATrayNoIconIsMade)
{
    // Without a display the tray check below would say no for another reason, so the test stops
    // here instead of passing on it.
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "runs under its own X server";
    EXPECT_FALSE (desktopHasSystemTray());

    juce::Component mainComponent;
    EXPECT_EQ (SystemTrayIcon::createIfTrayPresent (mainComponent), nullptr);
    // The main component was never put on the desktop, so any count above zero would be a window
    // made by the attempt or left open by another test.
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0) << "no window on the desktop";

    // Keeps a copy of the value, since the variable is about to be removed from the whole process.
    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    unsetenv ("DISPLAY");
    EXPECT_FALSE (desktopHasSystemTray()) << "no display, no tray";
    // Put back for the tests that run after this one in the same process. A failed EXPECT does not
    // leave the function, so this line is reached even then.
    setenv ("DISPLAY", display.toRawUTF8(), 1);
}

TEST (SystemTray, MenuHoldsItsThreeActionsInOrder)
{
    juce::StringArray ran;
    auto menu =
        SystemTrayIcon::makeMenu ([&] { ran.add ("maximize"); }, [&] { ran.add ("hide"); }, [&] { ran.add ("quit"); });
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        texts.add (it.getItem().text);
        // Runs the action directly, without opening the menu. Texts and actions are gathered in
        // the same pass, so the two lists below match only if each text belongs to its own action.
        it.getItem().action();
    }
    EXPECT_EQ (texts, juce::StringArray ({ "Maximize", "Hide to tray", "Quit" }));
    EXPECT_EQ (ran, juce::StringArray ({ "maximize", "hide", "quit" })) << "each item runs its own action";
}
