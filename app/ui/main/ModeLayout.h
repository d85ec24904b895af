// Message thread (plain values only): which controls of the main panel show,
// where, and with which picture, for the selected device's model and mode.
#pragma once

#include "engine/DeviceKinds.h"
#include "engine/FirmwareVersion.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <optional>

/** The facts of the selected device that decide the main panel's layout. */
struct ModeFacts
{
    DeviceMode mode = DeviceMode::unprocessed;
    DeviceModel model = DeviceModel::unknown;
    bool heard = false;           // the device has answered
    std::uint32_t sampleRate = 0; // Hz
    std::uint8_t locked = 0;      // the device's own lock
    bool interfacesDiffer = true; // the network choice is valid
    FirmwareVersion firmware;
};

/** The controls (or groups moved together) that the layout places. */
enum class ModeControl
{
    twoModeSelector,
    lockButton,
    modeButtons,
    separatorLine,
    micPanel,
    muteButton,
    padButton,
    outputPanel,
    processedPanel,
    orientationButton,
    padDot0,
    padDot1,
    padDot2,
    orientationDot0,
    orientationDot1,
    orientationDot2,
    orientationDot3,
    mainGainSlider,
    mainGainValue,
    levelSlider,
    levelValue,
    makeUpGainSlider,
    makeUpGainValue,
    patternDrawer,
    patternSlider,
    patternValue,
    widthSlider,
    widthValue,
    meter0,
    peakLight0 = meter0 + 8,
    calibrationTrim0 = peakLight0 + 8,
    calibrationValueLabel0 = calibrationTrim0 + 8,
    calibrationChannelLabel0 = calibrationValueLabel0 + 8,
    orientationControls = calibrationChannelLabel0 + 8,
    outputLayoutGroup,
    ambisonicFormatGroup,
    calibrationPanel,
    preampView,
    count
};

inline ModeControl operator+ (ModeControl first, int offset) noexcept
{
    return static_cast<ModeControl> (static_cast<int> (first) + offset);
}

/** Shown or hidden, and new bounds where the layout moves the control. */
struct Placement
{
    bool visible = false;
    std::optional<juce::Rectangle<int>> bounds; // none: keeps its bounds
};

/** Which record value the level pair shows when the layout changes. */
enum class LevelSource
{
    none,
    unprocessed,
    pattern
};

struct ModeView
{
    std::array<Placement, static_cast<size_t> (ModeControl::count)> controls {};
    bool orientationDot3Enabled = false;
    int twoModeSelectorPicture = -1; // -1: unchanged
    int micPanelPicture = -1;
    int outputPanelPicture = -1;
    int processedPanelPicture = -1;
    LevelSource levelSource = LevelSource::none;

    Placement& operator[] (ModeControl control) noexcept { return controls[static_cast<size_t> (control)]; }
    const Placement& operator[] (ModeControl control) const noexcept { return controls[static_cast<size_t> (control)]; }
};

namespace ModeLayout
{
    constexpr std::uint32_t highSampleRateAbove = 48000;

    /** Whether the device's controls show at all: a known model outside the
        calibration mode, a valid network choice and a device that answered.
    */
    bool showsDeviceControls (const ModeFacts&) noexcept;

    /** The orientation controls, the fourth orientation (lying, side mark
        down), the 4.0.4 layout and the settings window's rows need this
        firmware or later; the AmbiX/FuMa choice needs the second.
    */
    constexpr FirmwareVersion orientationFirmware { 3, 1 };
    constexpr FirmwareVersion ambisonicFormatFirmware { 3, 9 };

    /** The fourth orientation: the ambisonic microphone with orientationFirmware or later. */
    bool supportsFourthOrientation (DeviceModel model, FirmwareVersion) noexcept;

    bool supportsAmbisonicFormat (FirmwareVersion) noexcept;

    /** The complete layout of the main panel for these facts. */
    ModeView viewFor (const ModeFacts&);
}
