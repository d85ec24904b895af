/*
 * Checks what ModeLayout::viewFor makes of a set of device facts: which controls show, where they
 * stand and which pictures the panels use. The tests build a ModeFacts, mostly through device(),
 * change the field they are about, and read the returned ModeView by ModeControl through visible()
 * and boundsOf(). No component is created, so the expected places are plain rectangles. Numbered
 * controls are reached by adding an index to the first one, as in meter0 + 3, so the tests rely on
 * those controls following each other in ModeControl.
 */
#include "ui/main/ModeLayout.h"

#include "engine/tests/DeviceKindsPrinting.h"

#include <gtest/gtest.h>

namespace
{
    using R = juce::Rectangle<int>;
    using Mode = DeviceMode;
    using Model = DeviceModel;

    // Facts for a device whose controls show, so a test can spoil one field and know the cause of
    // a change. Fields not set here keep their defaults, and the tests take the default
    // interfacesDiffer as a valid network.
    ModeFacts device (DeviceModel model, DeviceMode mode)
    {
        ModeFacts facts;
        facts.model = model;
        facts.mode = mode;
        facts.heard = true;
        // The highest rate in these tests at which the lock button still shows; 48001 already
        // hides it.
        facts.sampleRate = 48000;
        // The lowest version in the firmware table below that shows the Ambisonic format group.
        facts.firmware = { 3, 9 };
        return facts;
    }

    bool visible (const ModeView& view, ModeControl control) { return view[control].visible; }

    // A control without bounds yields an empty rectangle, so comparing it with an expected place
    // fails plainly instead of reading an empty optional.
    R boundsOf (const ModeView& view, ModeControl control) { return view[control].bounds.value_or (R {}); }

    int visibleMeterCount (const ModeView& view)
    {
        int count = 0;
        // Counts over all eight meters, so a mode that shows only two also proves the other six
        // hidden.
        for (int i = 0; i < 8; ++i)
            count += visible (view, ModeControl::meter0 + i) ? 1 : 0;
        return count;
    }
}

TEST (ModeLayout, NothingSelectedHidesEveryDeviceControl)
{
    // Default facts stand for no selection: no model, mode or heard flag is set.
    const auto view = ModeLayout::viewFor (ModeFacts {});
    for (auto control : { ModeControl::micPanel,
                          ModeControl::muteButton,
                          ModeControl::modeButtons,
                          ModeControl::lockButton,
                          ModeControl::preampView,
                          ModeControl::calibrationPanel,
                          ModeControl::orientationControls })
        EXPECT_FALSE (visible (view, control));
    EXPECT_EQ (visibleMeterCount (view), 0);
}

TEST (ModeLayout, DeviceControlsNeedAKnownHeardDeviceAndAValidNetwork)
{
    auto facts = device (Model::plindarVelo, Mode::unprocessed);
    EXPECT_TRUE (ModeLayout::showsDeviceControls (facts));
    facts.heard = false;
    EXPECT_FALSE (ModeLayout::showsDeviceControls (facts));
    // Fresh facts bring heard back to true; otherwise the next refusal could come from the silent
    // device and not from the network.
    facts = device (Model::plindarVelo, Mode::unprocessed);
    facts.interfacesDiffer = false;
    EXPECT_FALSE (ModeLayout::showsDeviceControls (facts));
    EXPECT_FALSE (visible (ModeLayout::viewFor (facts), ModeControl::micPanel));
}

TEST (ModeLayout, AmbisonicUnprocessedShowsEightMetersInARow)
{
    const auto view = ModeLayout::viewFor (device (Model::plindarVelo, Mode::unprocessed));
    EXPECT_EQ (view.micPanelPicture, 0);
    EXPECT_EQ (view.outputPanelPicture, 0);
    EXPECT_EQ (boundsOf (view, ModeControl::outputPanel), R (377, 150, 211, 360));
    EXPECT_EQ (visibleMeterCount (view), 8);
    for (int n = 0; n < 8; ++n)
    {
        // Meters are 9 wide at a step of 15, leaving gaps of 6: the last starts at 437 + 15 * 7 =
        // 542 and ends at 551, inside the panel's right edge at 588.
        EXPECT_EQ (boundsOf (view, ModeControl::meter0 + n), R (437 + 15 * n, 235, 9, 220));
        // The light is 7 wide, so starting one pixel further right centres it over its 9-pixel
        // meter.
        EXPECT_EQ (boundsOf (view, ModeControl::peakLight0 + n), R (438 + 15 * n, 221, 7, 7));
    }
    EXPECT_TRUE (visible (view, ModeControl::separatorLine));
    EXPECT_TRUE (visible (view, ModeControl::modeButtons));
    EXPECT_FALSE (visible (view, ModeControl::twoModeSelector));
    EXPECT_FALSE (visible (view, ModeControl::padButton));
    EXPECT_FALSE (visible (view, ModeControl::orientationControls));
    EXPECT_FALSE (visible (view, ModeControl::levelSlider));
}

TEST (ModeLayout, HighSampleRatesHideTheModeSelectorsOnlyInTheUnprocessedMode)
{
    struct Case
    {
        DeviceModel model;
        DeviceMode mode;
        std::uint32_t rate;
        bool modeButtons, twoModeSelector, lock;
    };
    // The rate 48001 shows that 48000 itself is still allowed. The lock button goes above it in
    // every row, the mode buttons only in the unprocessed mode, while the two-mode selector of the
    // other model stays at 96000 in both modes.
    const Case cases[] = {
        { Model::plindarVelo, Mode::unprocessed, 48000, true, false, true },
        { Model::plindarVelo, Mode::unprocessed, 48001, false, false, false },
        { Model::plindarVelo, Mode::ambisonics, 96000, true, false, false },
        { Model::plindarVelo, Mode::pattern, 96000, true, false, false },
        { Model::plindarVelo, Mode::surround, 96000, true, false, false },
        { Model::qvrVelo, Mode::unprocessed, 96000, false, true, false },
        { Model::qvrVelo, Mode::pattern, 96000, false, true, false },
        { Model::qvrVelo, Mode::pattern, 48000, false, true, true },
    };
    for (const auto& c : cases)
    {
        auto facts = device (c.model, c.mode);
        facts.sampleRate = c.rate;
        const auto view = ModeLayout::viewFor (facts);
        SCOPED_TRACE (testing::Message() << "model " << c.model << " mode " << c.mode << " rate " << c.rate);
        EXPECT_EQ (visible (view, ModeControl::modeButtons), c.modeButtons);
        EXPECT_EQ (visible (view, ModeControl::twoModeSelector), c.twoModeSelector);
        EXPECT_EQ (visible (view, ModeControl::lockButton), c.lock);
    }
}

TEST (ModeLayout, AmbisonicProcessedModesChooseTheirPanelAndMeters)
{
    struct Case
    {
        DeviceMode mode;
        int picture;
        R panel;
        int meters;
        int firstX;
    };
    // Each processed panel starts at x 332, where the unprocessed one starts at 377. The first
    // meter moves with the mode too: 452 is one meter step of 15 to the right of 437.
    const Case cases[] = {
        { Mode::ambisonics, 1, { 332, 150, 211, 360 }, 4, 452 },
        { Mode::surround, 2, { 332, 150, 535, 360 }, 8, 437 },
        { Mode::pattern, 3, { 332, 150, 346, 360 }, 2, 617 },
    };
    for (const auto& c : cases)
    {
        const auto view = ModeLayout::viewFor (device (Model::plindarVelo, c.mode));
        SCOPED_TRACE (c.mode);
        EXPECT_EQ (view.outputPanelPicture, c.picture);
        EXPECT_EQ (boundsOf (view, ModeControl::outputPanel), c.panel);
        EXPECT_EQ (visibleMeterCount (view), c.meters);
        EXPECT_EQ (boundsOf (view, ModeControl::meter0), R (c.firstX, 235, 9, 220));
        EXPECT_TRUE (visible (view, ModeControl::orientationButton));
        EXPECT_EQ (visible (view, ModeControl::outputLayoutGroup), c.mode == Mode::surround);
        EXPECT_EQ (visible (view, ModeControl::patternDrawer), c.mode == Mode::pattern);
        EXPECT_EQ (visible (view, ModeControl::makeUpGainSlider), c.mode == Mode::pattern);
    }
}

// A newer major version keeps what an older one had: 4.0 is after 3.9.
TEST (ModeLayout, FirmwareGatesCompareWholeVersions)
{
    struct Case
    {
        std::uint8_t major, minor;
        bool format, orientation;
    };
    // The format group needs 3.9 and the orientation controls 3.1. Comparing the minor number
    // alone would refuse 4.0 and accept 2.9; comparing versions as text would put 10.9 before 3.9.
    const Case cases[] = {
        { 3, 9, true, true },  { 3, 8, false, true }, { 4, 0, true, true },   { 4, 8, true, true },
        { 10, 9, true, true }, { 3, 1, false, true }, { 3, 0, false, false }, { 2, 9, false, false },
    };
    for (const auto& c : cases)
    {
        auto facts = device (Model::plindarVelo, Mode::ambisonics);
        facts.firmware = { c.major, c.minor };
        const auto view = ModeLayout::viewFor (facts);
        // Without the casts the two bytes would print as characters, not as numbers.
        SCOPED_TRACE (testing::Message() << (int) c.major << "." << (int) c.minor);
        EXPECT_EQ (visible (view, ModeControl::ambisonicFormatGroup), c.format);
        EXPECT_EQ (visible (view, ModeControl::orientationControls), c.orientation);
        EXPECT_EQ (view.orientationDot3Enabled, c.orientation);
    }
    // The model counts as well as the version: 3.1 is enough for the orientation controls of the
    // model in the table, but not here.
    EXPECT_FALSE (ModeLayout::supportsFourthOrientation (Model::qvrVelo, { 3, 1 }));
}

TEST (ModeLayout, TheDevicesOwnLockHidesTheSeparator)
{
    // Only the lock differs between the two views, so the separator's change can have no other
    // cause.
    auto facts = device (Model::plindarVelo, Mode::ambisonics);
    facts.locked = 1;
    EXPECT_FALSE (visible (ModeLayout::viewFor (facts), ModeControl::separatorLine));
    facts.locked = 0;
    EXPECT_TRUE (visible (ModeLayout::viewFor (facts), ModeControl::separatorLine));
}

TEST (ModeLayout, SingleCapsuleModes)
{
    const auto unprocessed = ModeLayout::viewFor (device (Model::qvrVelo, Mode::unprocessed));
    EXPECT_EQ (unprocessed.twoModeSelectorPicture, 0);
    EXPECT_EQ (unprocessed.levelSource, LevelSource::unprocessed);
    EXPECT_EQ (unprocessed.micPanelPicture, 1);
    EXPECT_EQ (unprocessed.outputPanelPicture, 4);
    EXPECT_EQ (unprocessed.processedPanelPicture, 0);
    EXPECT_EQ (visibleMeterCount (unprocessed), 4);
    EXPECT_EQ (boundsOf (unprocessed, ModeControl::meter0 + 3), R (729, 235, 9, 220));
    EXPECT_EQ (boundsOf (unprocessed, ModeControl::padDot2), R (323, 358, 7, 7));
    EXPECT_TRUE (visible (unprocessed, ModeControl::levelSlider));
    EXPECT_FALSE (visible (unprocessed, ModeControl::orientationControls));
    EXPECT_FALSE (visible (unprocessed, ModeControl::patternDrawer));

    // The pattern mode gives this model three meters, where the ambisonic model gets two, so the
    // count depends on model and mode together.
    const auto pattern = ModeLayout::viewFor (device (Model::qvrVelo, Mode::pattern));
    EXPECT_EQ (pattern.twoModeSelectorPicture, 1);
    EXPECT_EQ (pattern.levelSource, LevelSource::pattern);
    EXPECT_EQ (visibleMeterCount (pattern), 3);
    EXPECT_EQ (boundsOf (pattern, ModeControl::meter0 + 2), R (829, 235, 9, 220));
    EXPECT_EQ (boundsOf (pattern, ModeControl::patternDrawer), R (695, 299, 100, 100));
    EXPECT_EQ (boundsOf (pattern, ModeControl::levelSlider), R (660, 228, 14, 234));
    EXPECT_EQ (boundsOf (pattern, ModeControl::mainGainValue), R (452, 477, 70, 20));
    EXPECT_FALSE (visible (pattern, ModeControl::widthSlider));
    // The gain slider stands over its own value box, clear of the mute button.
    EXPECT_FALSE (
        boundsOf (pattern, ModeControl::mainGainSlider).intersects (boundsOf (pattern, ModeControl::muteButton)));
}

TEST (ModeLayout, CalibrationShowsWhateverTheModel)
{
    for (DeviceModel model : { Model::unknown, Model::plindarVelo, Model::brolixTandi })
    {
        auto facts = device (model, Mode::calibration);
        // A device not heard normally loses its controls; calibration must show even so, and for
        // an unknown model too.
        facts.heard = false;
        const auto view = ModeLayout::viewFor (facts);
        EXPECT_TRUE (visible (view, ModeControl::calibrationPanel));
        EXPECT_EQ (visibleMeterCount (view), 8);
        // Channel columns are 82 apart from x 210 and the trim sits 20 inside its column, so the
        // eighth starts at 210 + 574 + 20 = 804.
        EXPECT_EQ (boundsOf (view, ModeControl::calibrationTrim0 + 7), R (210 + 82 * 7 + 20, 221, 50, 230));
        EXPECT_EQ (boundsOf (view, ModeControl::calibrationChannelLabel0 + 1), R (292, 485, 80, 25));
        EXPECT_FALSE (visible (view, ModeControl::micPanel));
    }
}

TEST (ModeLayout, ThePreampliferShowsItsOwnView)
{
    const auto view = ModeLayout::viewFor (device (Model::brolixTandi, Mode::unprocessed));
    EXPECT_TRUE (visible (view, ModeControl::preampView));
    for (auto hidden : { ModeControl::modeButtons,
                         ModeControl::lockButton,
                         ModeControl::micPanel,
                         ModeControl::mainGainSlider,
                         ModeControl::orientationControls,
                         ModeControl::meter0 })
        EXPECT_FALSE (visible (view, hidden)) << "nothing of the microphones' panel under the preamplifier's view";
    // The reverse case: a microphone must not bring up the preamplifier's view.
    EXPECT_FALSE (
        visible (ModeLayout::viewFor (device (Model::plindarVelo, Mode::unprocessed)), ModeControl::preampView));
}
