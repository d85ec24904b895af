// Message thread (the test's): the main window on the test's Xvfb screen with
// the real engine, against brolix-sim run as a child process in the test's
// private network namespace.
#pragma once

#include "ui/main/MainComponent.h"
#include "ui/main/MainWindow.h"

#include "engine/tests/DeviceKindsPrinting.h"

#include "support/BrolixSim.h"
#include "support/SimCommand.h"

#include "../WindowsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
    // The framework's own single-message dispatch (its modal loops are off here).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

class MainWindowTest : public ::testing::Test
{
protected:
    static constexpr int defaultWaitMs = 20000;

    static std::string simPath()
    {
        // BROLIX_SIM lets a run point at another build of the simulator.
        if (const char* path = std::getenv ("BROLIX_SIM"))
            return path;
        return BROLIX_SIM_PATH;
    }

    /** brolix-sim with one manager interface (so the network choice is valid)
        and the given switches; its default devices when none are named.
    */
    void startSim (std::vector<std::string> switches = {})
    {
        switches.insert (switches.begin(), { "--manager-interface", "velo0=02:00:00:00:00:01" });
        ASSERT_TRUE (sim.start (simPath(), switches));
        ASSERT_NE (sim.waitFor ("brolix-sim: running"), "");
    }

    /** The main window as the application makes it (its reader of queued X
        events with it). A test may delete the window itself.
    */
    void openWindow()
    {
        auto content = std::make_unique<MainComponent> (MainComponent::Settings {});
        main = content.get();
        window = std::make_unique<MainWindow> ("BrolixControl", std::move (content), nullptr);
    }

    void TearDown() override
    {
        // What the simulator and the engine saw is what tells a failure's cause.
        if (HasFailure())
        {
            for (const auto& line : sim.lines())
                std::printf ("  sim %s\n", line.substr (0, 100).c_str());
            if (main != nullptr)
                for (const auto& line : main->veloControl.getLog().copyLines())
                    std::printf ("  engine log %s\n", line.c_str());
        }
        window.reset();
        sim.stop();
    }

    /** Runs the message loop (and so the 10 ms refresh) until done or ms pass. */
    static bool pumpUntil (const std::function<bool()>& done, int ms = defaultWaitMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (done())
                return true;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
        }
        return done();
    }

    static void pumpFor (int ms)
    {
        pumpUntil ([] { return false; }, ms);
    }

    juce::TextButton* deviceButton (const juce::String& name)
    {
        for (auto* button : main->deviceListButtons.buttons)
            if (button->getButtonText() == name)
                return button;
        return nullptr;
    }

    /** Clicks the device's button and waits until the window shows it, known and heard. */
    void selectDevice (const std::string& name, DeviceModel expectedModel)
    {
        // A listed device keeps its button while the list changes around it, so
        // one click selects it. Only a device that dropped out of the list
        // meanwhile (a ping missed under load) loses it with its button, as a
        // person's click would be: then its new button is clicked.
        for (int attempt = 0; attempt < 5 && main->deviceNameText != juce::String (name); ++attempt)
        {
            ASSERT_TRUE (pumpUntil ([&] { return deviceButton (name) != nullptr; })) << name << " never listed";
            juce::Component::SafePointer<juce::Button> clicked (deviceButton (name));
            clicked->triggerClick();
            pumpUntil ([&] { return main->deviceNameText == juce::String (name) || clicked == nullptr; }, 3000);
            ASSERT_TRUE (main->deviceNameText == juce::String (name) || clicked == nullptr)
                << "a click on " << name << "'s button, still listed, did not select it";
        }
        ASSERT_TRUE (pumpUntil ([&] {
            const auto record = main->getSelectedDeviceRecord();
            return main->deviceNameText == juce::String (name) && record.model == expectedModel && record.heard != 0
                   && main->displayedRecord.mode == record.mode && record.mode != DeviceMode::none;
        })) << name
            << " never shown: shown name " << main->deviceNameText << ", model "
            << main->getSelectedDeviceRecord().model << ", heard " << (int) main->getSelectedDeviceRecord().heard
            << ", mode " << main->getSelectedDeviceRecord().mode << " shown as " << main->displayedRecord.mode;
        // Its levels arriving: the engine meters it, the window shows it live.
        ASSERT_TRUE (pumpUntil ([&] {
            return main->mic.meters[0].getLevel() > -60.0f || main->channelStrip.preampMeters[0].getLevel() > -60.0f;
        })) << name
            << " never metered";
    }

    /** What an alert says, as its accessible text holds it. */
    static juce::String alertText (juce::AlertWindow& alert)
    {
        juce::String text;
        for (auto* child : alert.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                text << label->getText();
        return text;
    }

    static std::string hex (int byte)
    {
        char text[3];
        std::snprintf (text, sizeof (text), "%02x", byte & 0xff);
        return text;
    }

    /** The record line of a set-parameter message (vendor code 11) the device received. */
    static std::string parameterLine (const std::string& device, int parameter, int value)
    {
        return "rx: " + device + " TarrowAu ffff 000b000200" + hex (parameter) + "00" + hex (value);
    }

    /** One control-input line, done once the simulator answered it ok. */
    ::testing::AssertionResult simDid (const std::string& line) { return brolix::test::simDid (sim, line); }

    /** Waits, running the message loop, until the simulator has written a line holding text. */
    bool simSaw (const std::string& text, int ms = 5000)
    {
        return pumpUntil ([&] { return sim.count (text) > 0; }, ms);
    }

    size_t setParameterCount (const std::string& device) { return sim.count ("rx: " + device + " TarrowAu ffff 000b"); }

    void screenshot (const juce::String& name)
    {
        const auto image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
        const auto file = juce::File (BROLIX_SCREENSHOT_DIR).getChildFile ("main").getChildFile (name + ".png");
        EXPECT_TRUE (WindowsTest::savePng (image, file)) << name;
    }

    brolix::test::BrolixSim sim;
    std::unique_ptr<MainWindow> window;
    MainComponent* main = nullptr;
};
