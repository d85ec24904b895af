#pragma once
// Message thread only: reads a copy of the engine's device list through its owner.

#include "ui/look/Brolix_LookAndFeel.h"

#include <string>
#include <vector>

/** One device of the engine's map as the device list sees it, in map order. */
struct DeviceListEntry
{
    std::string name;
    bool answered = false; // the device answered its last ping
};

/** Whether buttons named buttonNames no longer match the devices: a device
    that answered without a button, or a button for a device that did not.
    Buttons of devices gone from the map are the engine's list-changed flag's.
*/
bool deviceButtonsNeedRebuild (const std::vector<DeviceListEntry>& devices,
                               const std::vector<std::string>& buttonNames);

/** The names of the devices that answered, in the order the list shows them:
    by name with letter case ignored, names alike but for case by their bytes.
*/
std::vector<std::string> listedDeviceNames (const std::vector<DeviceListEntry>& devices);

/** The column of device buttons: one per answering device; a click selects it. */
class DeviceListButtonsComponent : public juce::Component, private juce::Button::Listener
{
public:
    class Owner
    {
    public:
        virtual ~Owner() = default;
        /** The engine's devices, copied under its short lock. */
        virtual std::vector<DeviceListEntry> getDeviceListEntries() = 0;
        virtual void selectDevice (const std::string& name) = 0;
    };

    static constexpr int buttonHeight = 60;
    static constexpr int listWidth = 162;

    explicit DeviceListButtonsComponent (Owner& owner);
    ~DeviceListButtonsComponent() override;

    /** Lays the buttons out anew from the owner's current devices; a device
        still listed keeps its button. */
    void rebuild();
    bool needsRebuild (const std::vector<DeviceListEntry>& devices) const;

    /** Brings the buttons in line with the owner's devices (rebuilds them when
        they would differ) and says whether it did; mapRefreshed: the engine
        has refreshed its map since the last call. While a person holds a button
        down nothing changes: the release must reach the button that took the
        press, in its place, or the click is lost. A change seen meanwhile is
        made at the first call after the release.
    */
    bool update (const std::vector<DeviceListEntry>& devices, bool mapRefreshed);

    /** Whether a person holds one of the buttons down. */
    bool isHeldDown() const;

    /** The device names of the buttons, byte for byte, in their order. */
    const std::vector<std::string>& getListedNames() const noexcept { return listedNames; }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Public: the main component recolours them when a device is selected. */
    juce::OwnedArray<juce::TextButton> buttons;

private:
    void buttonClicked (juce::Button*) override;
    juce::TextButton* makeButton (const std::string& name);

    Owner& owner;
    // A button's text is the name decoded for display; a name that is not
    // valid UTF-8 does not survive that, so the device's own name is kept here.
    std::vector<std::string> listedNames;
    // A refreshed map whose listed devices differ, not yet shown: a device
    // gone from the map is seen only at the refresh that removed it.
    bool rebuildDue = false;
    Brolix_LookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceListButtonsComponent)
};
