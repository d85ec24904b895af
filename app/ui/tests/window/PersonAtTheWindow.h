// Message thread (the test's): the main window used as a person uses it, with
// the pointer and keyboard of the test's X server, against brolix-sim.
#pragma once

#include "MainWindowFixture.h"
#include "XInput.h"

#include <string>
#include <utility>
#include <vector>

class PersonAtTheWindow : public MainWindowTest
{
protected:
    void SetUp() override { ASSERT_TRUE (input.ready()); }

    /** Opens the window and waits until the X server shows it and it lists this many devices. */
    void showWindow (int devices)
    {
        openWindow();
        ASSERT_TRUE (pumpUntil ([&] { return input.isViewable (*window); })) << "the window never appeared";
        // Clicks go where the framework has the window: a window manager places it after it shows.
        ASSERT_TRUE (pumpUntil ([&] { return input.isWhereItSeemsTo (*window); }))
            << "the window is not where the framework has it";
        ASSERT_TRUE (pumpUntil ([&] { return main->deviceListButtons.buttons.size() == devices; }))
            << "the simulator's devices never all listed";
    }

    /** Clicks the device's button at its centre and waits until the window shows that device, answering. */
    void clickDevice (const std::string& name, DeviceModel model)
    {
        // A device back from a restart may drop out of the list once more
        // while its first refresh settles: its new button is clicked then.
        for (int attempt = 0; attempt < 5 && main->deviceNameText != juce::String (name); ++attempt)
        {
            ASSERT_TRUE (pumpUntil ([&] { return deviceButton (name) != nullptr; })) << name << " never listed";
            juce::Component::SafePointer<juce::Button> button (deviceButton (name));
            // A window manager may still place or cover the window after it showed: the click waits
            // until the X server shows the window on top at the button, where the framework has it.
            ASSERT_TRUE (pumpUntil (
                [&] {
                    return button == nullptr
                           || (input.isWhereItSeemsTo (*window)
                               && input.showsOnTop (*window, button->getScreenBounds().getCentre()));
                },
                5000))
                << "the window is not on top where the framework has " << name << "'s button";
            if (button == nullptr)
                continue;
            input.clickCentreOf (*button);
            pumpUntil ([&] { return main->deviceNameText == juce::String (name) || button == nullptr; }, 3000);
        }
        ASSERT_TRUE (pumpUntil ([&] {
            const auto record = main->getSelectedDeviceRecord();
            return main->deviceNameText == juce::String (name) && record.model == model && record.heard != 0
                   && record.mode != DeviceMode::none && main->displayedRecord.mode == record.mode
                   && (model != DeviceModel::brolixTandi || main->channelStrip.isVisible());
        })) << name
            << " never shown after a click on its button";
    }

    /** What the label's open editor holds. */
    static juce::String editorText (juce::Label& label)
    {
        auto* editor = label.getCurrentTextEditor();
        return editor != nullptr ? editor->getText() : juce::String ("(no editor)");
    }

    /** The label a slider shows its value in and edits it with. */
    static juce::Label& valueBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;
        ADD_FAILURE() << "the slider has no value box";
        static juce::Label none;
        return none;
    }

    /** Opens the label's editor with clicks at the centre of what shows it and types into it. */
    void typeInto (juce::Label& label, juce::Component& shownIn, int clicks, const std::string& text)
    {
        input.clickCentreOf (shownIn, clicks);
        ASSERT_TRUE (pumpUntil ([&] { return label.getCurrentTextEditor() != nullptr; }, 5000))
            << "the clicks open no editor";
        input.type (text);
        ASSERT_TRUE (pumpUntil ([&] { return editorText (label) == juce::String (text); }, 5000))
            << "the typed text never stood in the editor: " << editorText (label);
    }

    /** A channel name: a double click on it opens its editor. */
    void typeIntoName (juce::Label& label, const std::string& text) { typeInto (label, label, 2, text); }

    /** Waits until the strip shows the channel's own name as brolix-sim gives it ("01" to "08"), then types one. */
    void typeIntoChannelName (int channel, const std::string& text)
    {
        auto& label = main->channelStrip.nameLabels[(size_t) channel];
        const auto own = juce::String::formatted ("%02d", channel + 1);
        ASSERT_TRUE (pumpUntil ([&] { return label.getText() == own; }))
            << "channel " << channel + 1 << " shows " << label.getText();
        typeIntoName (label, text);
    }

    std::vector<std::string> logLinesWith (const std::string& text)
    {
        std::vector<std::string> lines;
        for (const auto& line : main->veloControl.getLog().copyLines())
            if (line.find (text) != std::string::npos)
                lines.push_back (line);
        return lines;
    }

    std::vector<std::string> renameFailures() { return logLinesWith (": Could not rename channel"); }

    /** What a device received of the save and reset command (code 12), whichever device. */
    size_t saveOrResetCount() { return sim.count (" TarrowAu ffff 000c"); }

    /** None of the window's Shift+letter commands ran: no save or reset went
        out, the program was not told to quit, no window of theirs opened. */
    void expectNoCommandRan (size_t saveOrResetBefore)
    {
        EXPECT_EQ (saveOrResetCount(), saveOrResetBefore) << "a save or reset reached a device";
        EXPECT_FALSE (main->engineThread.isStopping()) << "the program was told to quit";
        const std::pair<const char*, juce::Component*> windows[] = { { "the firmware window", &main->dfuWindow },
                                                                     { "the interface window", &main->interfaceWindow },
                                                                     { "the log window", &main->logWindow } };
        for (const auto& [name, shown] : windows)
            EXPECT_FALSE (shown->isVisible()) << name << " opened";
    }

    XInput input;
};
