// A person's click on a device's button selects that device even when the
// engine's list changes between the press and the release: while a button is
// held down the list waits, and follows the change once it is let go. Real X
// presses and releases at the button's centre, as a person makes them.
#include "ui/main/MainWindow.h"
#include "ui/windows/DeviceListButtonsComponent.h"

#include <gtest/gtest.h>

#include "XInput.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    const std::string plindar = "Plindar-Amb", tandi = "Tandi-8ch";

    struct Devices : DeviceListButtonsComponent::Owner
    {
        std::vector<DeviceListEntry> entries;
        std::vector<std::string> selected;

        std::vector<DeviceListEntry> getDeviceListEntries() override { return entries; }
        void selectDevice (const std::string& name) override { selected.push_back (name); }
    };

    bool pumpUntil (const std::function<bool()>& done, int ms = 10000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end && ! done())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
        return done();
    }

    /** The column with room below it for devices to come. */
    struct Content : public juce::Component
    {
        explicit Content (Devices& devices) : list (devices)
        {
            setSize (DeviceListButtonsComponent::listWidth, 6 * DeviceListButtonsComponent::buttonHeight);
            addAndMakeVisible (list);
        }

        DeviceListButtonsComponent list;
    };

    class DeviceListPress : public ::testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE (input.ready()); }

        void TearDown() override { window.reset(); }

        /** The list in a window of its own, once the X server shows it: a person clicks what is on screen. */
        void openList (std::vector<DeviceListEntry> entries)
        {
            devices.entries = std::move (entries);
            auto content = std::make_unique<Content> (devices);
            list = &content->list;
            // As the application's window, with its reader of X events read ahead.
            window = std::make_unique<MainWindow> ("devices", std::move (content), nullptr);
            ASSERT_TRUE (pumpUntil ([&] { return input.isViewable (*window); })) << "the window never appeared";
        }

        juce::TextButton* button (const std::string& name)
        {
            for (auto* b : list->buttons)
                if (b->getButtonText() == juce::String (name))
                    return b;
            return nullptr;
        }

        XInput input;
        Devices devices;
        std::unique_ptr<MainWindow> window;
        DeviceListButtonsComponent* list = nullptr;
    };
}

TEST_F (DeviceListPress, AClickSelectsThePressedDeviceWhateverTheListDoesBeforeTheRelease)
{
    struct Case
    {
        const char* change;
        std::vector<DeviceListEntry> after;
    };
    const std::vector<DeviceListEntry> before = { { plindar, true }, { tandi, true } };
    const Case cases[] = {
        { "the engine's refresh, nothing changed", before },
        { "a device listed above it", { { "Alpha-2", true }, { plindar, true }, { tandi, true } } },
        { "a device listed below it", { { plindar, true }, { tandi, true }, { "Zeta-4", true } } },
        { "the device above it gone", { { tandi, true } } },
        { "the device above it silent", { { plindar, false }, { tandi, true } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        openList (before);
        ASSERT_NE (button (tandi), nullptr);

        input.pressAt (button (tandi)->getScreenBounds().getCentre());
        ASSERT_TRUE (pumpUntil ([&] { return button (tandi)->isDown(); })) << "the press never reached the button";

        devices.entries = c.after;
        EXPECT_FALSE (list->update (devices.entries, true)) << "the list changed under the held button";
        input.release();
        EXPECT_TRUE (pumpUntil ([&] { return ! devices.selected.empty(); })) << "the click was lost";
        EXPECT_EQ (devices.selected, std::vector<std::string> { tandi });

        // Let go, the list follows the engine's change at the next look.
        list->update (devices.entries, false);
        EXPECT_EQ (list->getListedNames(), listedDeviceNames (c.after));

        devices.selected.clear();
        window.reset();
    }
}
