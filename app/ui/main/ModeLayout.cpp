// Message thread (plain values only).
#include "ui/main/ModeLayout.h"

namespace
{
    using R = juce::Rectangle<int>;

    // Changes visibility only. Bounds stay unset unless place has filled them, and a control
    // without bounds keeps those it has on screen.
    void show (ModeView& view, ModeControl control, bool visible) { view[control].visible = visible; }

    // Also makes the control visible, so a control that must stay hidden needs its show with false
    // after this call, not before.
    void place (ModeView& view, ModeControl control, R bounds)
    {
        view[control].visible = true;
        view[control].bounds = bounds;
    }

    // The light spans y 221 to 228 and the meter below it starts at 235; one pixel in, the 7 pixel
    // light is centred over the 9 pixel bar. Adding index works because ModeControl keeps eight
    // consecutive values for each run, so index must stay within 0 to 7.
    void placeMeter (ModeView& view, int index, int x)
    {
        place (view, ModeControl::meter0 + index, { x, 235, 9, 220 });
        place (view, ModeControl::peakLight0 + index, { x + 1, 221, 7, 7 });
    }

    // The common step of viewFor turns all eight meters on, so a view with fewer has to turn off
    // the rest. With first at 3, meters 3 to 7 and their lights are hidden; with 8 the loop does
    // nothing.
    void hideMetersFrom (ModeView& view, int first)
    {
        for (int i = first; i < 8; ++i)
        {
            show (view, ModeControl::meter0 + i, false);
            show (view, ModeControl::peakLight0 + i, false);
        }
    }

    void hideAll (ModeView& view, std::initializer_list<ModeControl> controls)
    {
        for (auto control : controls)
            show (view, control, false);
    }

    void hideDots (ModeView& view)
    {
        hideAll (view,
                 { ModeControl::padDot0,
                   ModeControl::padDot1,
                   ModeControl::padDot2,
                   ModeControl::orientationDot0,
                   ModeControl::orientationDot1,
                   ModeControl::orientationDot2,
                   ModeControl::orientationDot3 });
    }

    void hidePatternControls (ModeView& view)
    {
        hideAll (view,
                 { ModeControl::patternDrawer,
                   ModeControl::patternSlider,
                   ModeControl::patternValue,
                   ModeControl::widthSlider,
                   ModeControl::widthValue });
    }

    void placePadDots (ModeView& view, int x)
    {
        for (int k = 0; k < 3; ++k)
            place (view, ModeControl::padDot0 + k, { x, 326 + 16 * k, 7, 7 });
    }

    void placeMainGain (ModeView& view, R slider, R value)
    {
        place (view, ModeControl::mainGainSlider, slider);
        place (view, ModeControl::mainGainValue, value);
    }

    // The level pair of the single-capsule microphone sits in its processed
    // panel, in both of its modes.
    void placeSingleCapsuleLevel (ModeView& view)
    {
        place (view, ModeControl::levelSlider, { 660, 228, 14, 234 });
        place (view, ModeControl::levelValue, { 632, 477, 70, 20 });
    }

    // Runs with the device controls hidden, since showsDeviceControls is false in calibration
    // mode, so what is placed here is the whole view.
    void calibrationView (ModeView& view)
    {
        for (int n = 0; n < 8; ++n)
        {
            // Columns are 82 pixels apart and the labels 80 wide, leaving a gap of 2: the first
            // starts at 210, the last at 784 and ends at 864.
            const int x = 210 + 82 * n;
            placeMeter (view, n, x);
            place (view, ModeControl::calibrationTrim0 + n, { x + 20, 221, 50, 230 });
            place (view, ModeControl::calibrationValueLabel0 + n, { x, 460, 80, 25 });
            place (view, ModeControl::calibrationChannelLabel0 + n, { x, 485, 80, 25 });
        }
        show (view, ModeControl::calibrationPanel, true);
    }

    // The common step has already turned device controls on, so those this view lacks must be
    // hidden here. The lock button keeps the common step's value.
    void ambisonicUnprocessed (ModeView& view, const ModeFacts& facts, bool high)
    {
        // The common step never sets the line, so it shows only where a view asks for it: here at
        // a normal sample rate on a device that isn't locked.
        show (view, ModeControl::separatorLine, ! high && facts.locked == 0);
        show (view, ModeControl::modeButtons, ! high);
        show (view, ModeControl::twoModeSelector, false);
        view.micPanelPicture = 0;
        place (view, ModeControl::micPanel, { 197, 150, 120, 360 });
        place (view, ModeControl::muteButton, { 267, 235, 46, 46 });
        show (view, ModeControl::padButton, false);
        view.outputPanelPicture = 0;
        place (view, ModeControl::outputPanel, { 377, 150, 211, 360 });
        hideAll (view, { ModeControl::processedPanel, ModeControl::orientationButton });
        hideDots (view);
        placeMainGain (view, { 239, 228, 13, 234 }, { 210, 477, 70, 20 });
        hideAll (view, { ModeControl::levelSlider, ModeControl::levelValue });
        // All eight meters are in use, so hideMetersFrom isn't needed. They start at x 437 and the
        // last ends at 551, inside the output panel that spans 377 to 588.
        for (int n = 0; n < 8; ++n)
            placeMeter (view, n, 437 + 15 * n);
        hidePatternControls (view);
        show (view, ModeControl::orientationControls, false);
    }

    void singleCapsuleCommon (ModeView& view)
    {
        hideAll (view, { ModeControl::separatorLine, ModeControl::modeButtons });
        // The single-capsule microphone's mode selector shows at any sample rate.
        show (view, ModeControl::twoModeSelector, true);
        show (view, ModeControl::orientationButton, false);
        hideAll (view,
                 { ModeControl::orientationDot0,
                   ModeControl::orientationDot1,
                   ModeControl::orientationDot2,
                   ModeControl::orientationDot3 });
        // It has no orientation parameters: the ambisonic microphone's
        // orientation panel would lie over its microphone panel.
        show (view, ModeControl::orientationControls, false);
        placeSingleCapsuleLevel (view);
    }

    void singleCapsuleUnprocessed (ModeView& view)
    {
        singleCapsuleCommon (view);
        view.twoModeSelectorPicture = 0;
        // The ambisonic views hide the level pair and leave this at none.
        view.levelSource = LevelSource::unprocessed;
        view.micPanelPicture = 1;
        place (view, ModeControl::micPanel, { 197, 150, 180, 360 });
        place (view, ModeControl::muteButton, { 267, 235, 46, 46 });
        place (view, ModeControl::padButton, { 267, 322, 46, 46 });
        view.outputPanelPicture = 4;
        place (view, ModeControl::outputPanel, { 512, 150, 100, 360 });
        view.processedPanelPicture = 0;
        place (view, ModeControl::processedPanel, { 618, 150, 160, 360 });
        placePadDots (view, 323);
        placeMainGain (view, { 239, 228, 13, 234 }, { 210, 477, 70, 20 });
        // Two meters stand in the output panel (x 512 to 612) and two in the processed panel (618
        // to 778), so the positions are listed rather than computed from one spacing.
        const int meterX[] = { 551, 566, 714, 729 };
        for (int n = 0; n < 4; ++n)
            placeMeter (view, n, meterX[n]);
        hideMetersFrom (view, 4);
        hidePatternControls (view);
    }

    void singleCapsulePattern (ModeView& view)
    {
        singleCapsuleCommon (view);
        view.twoModeSelectorPicture = 1;
        view.levelSource = LevelSource::pattern;
        place (view, ModeControl::patternSlider, { 690, 279, 110, 35 });
        place (view, ModeControl::patternDrawer, { 695, 299, 100, 100 });
        place (view, ModeControl::patternValue, { 708, 477, 70, 20 });
        // The common step showed the width pair along with the pattern controls. This view uses
        // only the latter, so hidePatternControls would take away too much.
        hideAll (view, { ModeControl::widthSlider, ModeControl::widthValue });
        view.micPanelPicture = 2;
        place (view, ModeControl::micPanel, { 197, 150, 120, 360 });
        place (view, ModeControl::muteButton, { 213, 235, 46, 46 });
        place (view, ModeControl::padButton, { 213, 322, 46, 46 });
        view.outputPanelPicture = 5;
        place (view, ModeControl::outputPanel, { 439, 150, 173, 360 });
        view.processedPanelPicture = 1;
        place (view, ModeControl::processedPanel, { 618, 150, 257, 360 });
        placePadDots (view, 268);
        // The gain of this mode belongs to the unprocessed panel, above its
        // value box (the microphone panel holds only mute and pad here).
        placeMainGain (view, { 481, 228, 13, 234 }, { 452, 477, 70, 20 });
        const int meterX[] = { 551, 566, 829 };
        for (int n = 0; n < 3; ++n)
            placeMeter (view, n, meterX[n]);
        hideMetersFrom (view, 3);
    }

    // The frame is common to three modes, while the output panel, the meters and the pattern
    // controls depend on the mode. viewFor calls this for ambisonics, surround and pattern only,
    // which is why the last else below can stand for pattern.
    void ambisonicProcessed (ModeView& view, const ModeFacts& facts)
    {
        show (view, ModeControl::separatorLine, facts.locked == 0);
        // Overrides the common step, which hid these buttons at high sample rates; the unprocessed
        // view keeps them hidden there.
        show (view, ModeControl::modeButtons, true);
        show (view, ModeControl::twoModeSelector, false);
        view.micPanelPicture = 0;
        place (view, ModeControl::micPanel, { 197, 150, 120, 360 });
        place (view, ModeControl::muteButton, { 267, 235, 46, 46 });
        show (view, ModeControl::padButton, false);

        // These starting values serve the ambisonics mode and the other two branches replace them.
        // Meters are 15 pixels apart, so four from 452 end at 506, eight from 437 at 551 and two
        // from 617 at 641, each row within its panel.
        int meterCount = 4, firstMeterX = 452;
        if (facts.mode == DeviceMode::ambisonics)
        {
            view.outputPanelPicture = 1;
            place (view, ModeControl::outputPanel, { 332, 150, 211, 360 });
        }
        else if (facts.mode == DeviceMode::surround)
        {
            view.outputPanelPicture = 2;
            place (view, ModeControl::outputPanel, { 332, 150, 535, 360 });
            meterCount = 8;
            firstMeterX = 437;
        }
        else
        {
            view.outputPanelPicture = 3;
            place (view, ModeControl::outputPanel, { 332, 150, 346, 360 });
            meterCount = 2;
            firstMeterX = 617;
        }

        show (view, ModeControl::processedPanel, false);
        place (view, ModeControl::orientationButton, { 387, 235, 46, 46 });
        hideAll (view, { ModeControl::padDot0, ModeControl::padDot1, ModeControl::padDot2 });
        // All four dots are placed, at y 223, 239, 255 and 271, whatever the firmware;
        // orientationDot3Enabled, set in viewFor, says separately whether the fourth is enabled.
        for (int k = 0; k < 4; ++k)
            place (view, ModeControl::orientationDot0 + k, { 370, 223 + 16 * k, 7, 7 });
        placeMainGain (view, { 239, 228, 13, 234 }, { 210, 477, 70, 20 });
        hideAll (view, { ModeControl::levelSlider, ModeControl::levelValue });
        for (int n = 0; n < meterCount; ++n)
            placeMeter (view, n, firstMeterX + 15 * n);
        hideMetersFrom (view, meterCount);
        // Hides the pattern controls for all three modes. The pattern branch below places them
        // again, which makes them visible, so it must come later.
        hidePatternControls (view);

        show (view, ModeControl::outputLayoutGroup, facts.mode == DeviceMode::surround);
        // Needs both the mode and the newer firmware: in ambisonics mode with { 3, 1 } the
        // orientation controls show but this group does not.
        show (view,
              ModeControl::ambisonicFormatGroup,
              facts.mode == DeviceMode::ambisonics && ModeLayout::supportsAmbisonicFormat (facts.firmware));
        show (view, ModeControl::orientationControls, facts.firmware >= ModeLayout::orientationFirmware);

        if (facts.mode == DeviceMode::pattern)
        {
            place (view, ModeControl::patternDrawer, { 490, 300, 100, 100 });
            place (view, ModeControl::patternSlider, { 485, 280, 110, 35 });
            place (view, ModeControl::patternValue, { 504, 235, 70, 20 });
            place (view, ModeControl::widthSlider, { 485, 385, 110, 35 });
            place (view, ModeControl::widthValue, { 504, 477, 70, 20 });
            // Only this branch shows the make-up gain pair. Elsewhere it stays at its hidden
            // default, so hidePatternControls doesn't list it.
            place (view, ModeControl::makeUpGainSlider, { 450, 228, 14, 234 });
            place (view, ModeControl::makeUpGainValue, { 420, 477, 70, 20 });
        }
    }
}

// All four conditions must hold, so a default ModeFacts gives false. Calibration mode gives false
// too, which keeps the device controls hidden when calibrationView adds its own.
bool ModeLayout::showsDeviceControls (const ModeFacts& facts) noexcept
{
    return facts.model != DeviceModel::unknown && facts.mode != DeviceMode::calibration && facts.interfacesDiffer
           && facts.heard;
}

bool ModeLayout::supportsFourthOrientation (DeviceModel model, FirmwareVersion firmware) noexcept
{
    return model == DeviceModel::plindarVelo && firmware >= orientationFirmware;
}

bool ModeLayout::supportsAmbisonicFormat (FirmwareVersion firmware) noexcept
{
    return firmware >= ambisonicFormatFirmware;
}

// Builds the view in layers: hidden defaults, then the common step, then one view for the model
// and mode that overrides it. Calibration is tested before the early return, because shown is
// false in that mode and would end the function first. That return carries no bounds or pictures,
// so hidden components stay where they were. A pair of model and mode that no branch names keeps
// the common step's result.
ModeView ModeLayout::viewFor (const ModeFacts& facts)
{
    ModeView view;
    const bool shown = showsDeviceControls (facts);
    // Strictly above the limit: 48000 Hz still counts as normal, 96000 Hz as high.
    const bool high = facts.sampleRate > highSampleRateAbove;

    // Common step: every device control follows `shown`; the mode selectors
    // also hide at high sample rates; the groups of single modes start hidden.
    for (auto control : { ModeControl::twoModeSelector, ModeControl::lockButton, ModeControl::modeButtons })
        show (view, control, shown && ! high);

    for (auto control : { ModeControl::micPanel,
                          ModeControl::muteButton,
                          ModeControl::padButton,
                          ModeControl::outputPanel,
                          ModeControl::processedPanel,
                          ModeControl::orientationButton,
                          ModeControl::padDot0,
                          ModeControl::padDot1,
                          ModeControl::padDot2,
                          ModeControl::orientationDot0,
                          ModeControl::orientationDot1,
                          ModeControl::orientationDot2,
                          ModeControl::orientationDot3,
                          ModeControl::mainGainSlider,
                          ModeControl::mainGainValue,
                          ModeControl::levelSlider,
                          ModeControl::levelValue,
                          ModeControl::patternDrawer,
                          ModeControl::patternSlider,
                          ModeControl::patternValue,
                          ModeControl::widthSlider,
                          ModeControl::widthValue,
                          ModeControl::orientationControls })
        show (view, control, shown);

    for (int i = 0; i < 8; ++i)
    {
        show (view, ModeControl::meter0 + i, shown);
        show (view, ModeControl::peakLight0 + i, shown);
    }

    view.orientationDot3Enabled = supportsFourthOrientation (facts.model, facts.firmware);

    // calibration trims and labels, the panels of single modes: hidden (default)

    if (facts.mode == DeviceMode::calibration)
        calibrationView (view);
    else if (! shown)
        return view;
    else if (facts.mode == DeviceMode::unprocessed && facts.model == DeviceModel::plindarVelo)
        ambisonicUnprocessed (view, facts, high);
    else if (facts.mode == DeviceMode::unprocessed && facts.model == DeviceModel::qvrVelo)
        singleCapsuleUnprocessed (view);
    else if ((facts.mode == DeviceMode::ambisonics || facts.mode == DeviceMode::pattern
              || facts.mode == DeviceMode::surround)
             && facts.model == DeviceModel::plindarVelo)
        ambisonicProcessed (view, facts);
    else if (facts.mode == DeviceMode::pattern && facts.model == DeviceModel::qvrVelo)
        singleCapsulePattern (view);
    else if (facts.model == DeviceModel::brolixTandi)
    {
        // The preamplifier's view covers the panel: the microphones' controls
        // under it would take no click and only cost repaints.
        for (auto& placement : view.controls)
            placement.visible = false;
        // Must follow the loop, which would otherwise hide this control too.
        show (view, ModeControl::preampView, true);
    }

    return view;
}
