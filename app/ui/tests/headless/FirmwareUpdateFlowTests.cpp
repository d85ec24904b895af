/*
 * Drives the logic behind the firmware window without a window or an engine. Clicks return a
 * request for the caller to carry out, and tick turns the device facts and the engine's status
 * into the view to show. An update runs from clickUpdate, which asks for a file, through
 * fileChosen, which checks and remembers it, to a second clickUpdate with fresh facts; a revert
 * takes two calls of clickRevert. The flow keeps its state between calls, so their order matters,
 * and a tick with an idle engine is what ends the busy state.
 */
#include "ui/windows/FirmwareUpdateFlow.h"

#include "engine/tests/DeviceKindsPrinting.h"

#include <gtest/gtest.h>

namespace
{
    // Version 1.8 with hardware number 0x0a10, that is 2576: a device for which the good file
    // below, version 1.9 with XTC_15_3, is accepted.
    FirmwareDeviceFacts tandi()
    {
        FirmwareDeviceFacts facts;
        facts.name = "Tandi-8ch";
        facts.model = DeviceModel::brolixTandi;
        facts.firmwareMajor = 1;
        facts.firmwareMinor = 8;
        facts.macAddress = "00:1d:c1:00:0a:10";
        return facts;
    }

    // Everything but the name keeps its default, which is why the device text reads v0.0.
    FirmwareDeviceFacts nothingSelected()
    {
        FirmwareDeviceFacts facts;
        facts.name = "N/A";
        return facts;
    }

    const juce::String goodFile = "/home/u/BLXTND_VELO_v_1_9_XTC_15_3.bin";
    // Any size from 1 to 200000 would do. The tests for a changed file step one byte away from it.
    const FirmwareFileFacts goodFacts { true, 4096 };
    const FirmwareEngineStatus idleEngine {};

    struct FlowFixture : ::testing::Test
    {
        FirmwareUpdateFlow flow;

        // Takes the flow up to the pending confirmation. The first click passes empty file facts,
        // as nothing is chosen yet. A failed ASSERT in here leaves this helper but not the calling
        // test.
        void chooseGoodFile (const FirmwareDeviceFacts& device = tandi())
        {
            ASSERT_EQ (flow.clickUpdate (device, {}).kind, FirmwareRequest::Kind::chooseFile);
            flow.fileChosen (goodFile, goodFacts, device);
            ASSERT_TRUE (flow.isUpdateConfirmPending());
        }

        // Not a mere getter: the tick also tells the flow that the engine is idle, which releases
        // a busy flow.
        FirmwareWindowView idleView() { return flow.tick (tandi(), idleEngine); }
    };

    // Says nothing about the status line or the file error, because a refused file shows its error
    // while the buttons are already back to idle.
    void expectIdle (const FirmwareWindowView& view)
    {
        EXPECT_EQ (view.updateButtonText, "Device Firmware Update");
        EXPECT_EQ (view.revertButtonText, "Revert To Factory");
        EXPECT_EQ (view.closeButtonText, "Close");
        EXPECT_FALSE (view.updateQuestionVisible);
        EXPECT_FALSE (view.revertQuestionVisible);
        EXPECT_TRUE (view.updateEnabled);
        EXPECT_TRUE (view.revertEnabled);
        EXPECT_TRUE (view.closeEnabled);
        EXPECT_FALSE (view.overlayVisible);
    }
}

TEST_F (FlowFixture, IdleWithADeviceOffersBothActions)
{
    const auto view = idleView();
    expectIdle (view);
    EXPECT_EQ (view.deviceText, "Mic to update/revert: Tandi-8ch v1.8");
    EXPECT_FALSE (view.statusVisible);
    EXPECT_FALSE (view.fileErrorVisible);
}

TEST_F (FlowFixture, WithoutADeviceNothingCanStart)
{
    const auto view = flow.tick (nothingSelected(), idleEngine);
    EXPECT_EQ (view.deviceText, "Mic to update/revert: N/A v0.0");
    EXPECT_FALSE (view.updateEnabled);
    EXPECT_FALSE (view.revertEnabled);
    EXPECT_TRUE (view.closeEnabled);
    // Good file facts make no difference without a device: the click does not even ask for a file.
    EXPECT_EQ (flow.clickUpdate (nothingSelected(), goodFacts).kind, FirmwareRequest::Kind::nothing);
    EXPECT_EQ (flow.clickRevert (nothingSelected()).kind, FirmwareRequest::Kind::nothing);
    // The refused click must not arm the confirmation, or a single click after selecting a device
    // would start the revert.
    EXPECT_FALSE (flow.isRevertConfirmPending());
}

TEST_F (FlowFixture, CancelledChooserAsksForAFile)
{
    // An empty path with default facts is what a cancelled chooser amounts to. The error appears
    // in the view of the next tick.
    flow.fileChosen ({}, {}, tandi());
    const auto view = idleView();
    EXPECT_TRUE (view.fileErrorVisible);
    EXPECT_EQ (view.fileErrorText, "Please select a file.");
    EXPECT_EQ (view.updateButtonText, "Device Firmware Update");
    EXPECT_TRUE (flow.getChosenFile().isEmpty());
}

TEST_F (FlowFixture, RefusedFileShowsItsReasonAndStaysIdle)
{
    flow.fileChosen (goodFile, { true, 0 }, tandi());
    auto view = idleView();
    EXPECT_TRUE (view.fileErrorVisible);
    EXPECT_EQ (view.fileErrorText, "The selected binary is not valid");
    EXPECT_FALSE (flow.isUpdateConfirmPending());

    // No click is needed in between: a new choice replaces the error of the one before.
    flow.fileChosen ("/home/u/PLINDAR_VELO_v_2_1_XTC_14_3.bin", goodFacts, tandi());
    view = idleView();
    EXPECT_EQ (view.fileErrorText, "The selected binary appears to be for a different kind of device.");

    // A good choice afterwards hides the error.
    chooseGoodFile();
    EXPECT_FALSE (idleView().fileErrorVisible);
}

TEST_F (FlowFixture, AcceptedFileAsksForConfirmationThenSendsToTheCheckedDevice)
{
    chooseGoodFile();
    auto view = idleView();
    EXPECT_EQ (view.updateButtonText, "Click To Update");
    EXPECT_EQ (view.closeButtonText, "Cancel Update");
    EXPECT_TRUE (view.updateQuestionVisible);
    EXPECT_TRUE (view.updateEnabled);
    EXPECT_FALSE (view.revertEnabled) << "one confirmation at a time";

    // The second click hands out the device name and path, then the flow forgets the file. Another
    // update has to begin with a new choice.
    const auto request = flow.clickUpdate (tandi(), goodFacts);
    EXPECT_EQ (request.kind, FirmwareRequest::Kind::update);
    EXPECT_EQ (request.device, "Tandi-8ch");
    EXPECT_EQ (request.file, goodFile);
    EXPECT_FALSE (flow.isUpdateConfirmPending());
    EXPECT_TRUE (flow.getChosenFile().isEmpty());
}

TEST_F (FlowFixture, ADeviceChangedBeforeConfirmingIsRefused)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough, since the lambdas below capture nothing.
        void (*change) (FirmwareDeviceFacts&);
    };
    // The device changes between choosing and confirming. The hardware row moves from 2576 to
    // 2577, for which the file name would still be accepted, so the flow must compare the facts
    // themselves and not just repeat the name check.
    const Case cases[] = {
        { "another device selected", [] (FirmwareDeviceFacts& d) { d.name = "QVR-Mic"; } },
        { "selection cleared",
          [] (FirmwareDeviceFacts& d) {
              d = nothingSelected();
              d.model = DeviceModel::brolixTandi;
          } },
        { "model changed", [] (FirmwareDeviceFacts& d) { d.model = DeviceModel::plindarVelo; } },
        { "major changed", [] (FirmwareDeviceFacts& d) { d.firmwareMajor = 2; } },
        { "minor changed", [] (FirmwareDeviceFacts& d) { d.firmwareMinor = 9; } },
        { "hardware changed", [] (FirmwareDeviceFacts& d) { d.macAddress = "00:1d:c1:00:0a:11"; } },
    };
    for (const auto& c : cases)
    {
        // Starts each case from a new flow, so that no error or choice is carried over from the
        // case before.
        FirmwareUpdateFlow fresh;
        flow = fresh;
        chooseGoodFile();
        auto changed = tandi();
        c.change (changed);

        EXPECT_EQ (flow.clickUpdate (changed, goodFacts).kind, FirmwareRequest::Kind::nothing) << c.what;
        const auto view = flow.tick (changed, idleEngine);
        EXPECT_TRUE (view.fileErrorVisible) << c.what;
        EXPECT_EQ (view.fileErrorText, FirmwareUpdateFlow::deviceChangedText) << c.what;
        EXPECT_EQ (view.updateButtonText, "Device Firmware Update") << c.what;
        EXPECT_EQ (view.closeButtonText, "Close") << c.what;
        EXPECT_TRUE (flow.getChosenFile().isEmpty()) << c.what;
    }
}

// Only the bytes that were checked go to the device; a file that went away or
// changed size is refused with its reason, and the next click chooses a file.
TEST_F (FlowFixture, AFileThatChangedOnDiskIsRefusedWithItsReason)
{
    struct Case
    {
        const char* what;
        // The facts as read at the confirming click, to be compared with those remembered from the
        // choice.
        FirmwareFileFacts fileNow;
        const char* text;
    };
    // A file past the limit is reported as changed and not as invalid: the comparison with the
    // remembered size comes first.
    const Case cases[] = {
        { "gone", { false, 0 }, FirmwareUpdateFlow::fileGoneText },
        { "emptied", { true, 0 }, FirmwareUpdateFlow::fileChangedText },
        { "shrunk", { true, goodFacts.size - 1 }, FirmwareUpdateFlow::fileChangedText },
        { "grown", { true, goodFacts.size + 1 }, FirmwareUpdateFlow::fileChangedText },
        { "grown past the limit", { true, FirmwareFile::maximumSize + 1 }, FirmwareUpdateFlow::fileChangedText },
    };
    for (const auto& c : cases)
    {
        // The same flow serves all rows on purpose: after a refusal it must be possible to choose
        // again.
        chooseGoodFile();
        EXPECT_EQ (flow.clickUpdate (tandi(), c.fileNow).kind, FirmwareRequest::Kind::nothing) << c.what;
        const auto view = idleView();
        expectIdle (view);
        EXPECT_TRUE (view.fileErrorVisible) << c.what;
        EXPECT_EQ (view.fileErrorText, juce::String (c.text)) << c.what;
        EXPECT_TRUE (flow.getChosenFile().isEmpty()) << c.what;
        EXPECT_EQ (flow.clickUpdate (tandi(), c.fileNow).kind, FirmwareRequest::Kind::chooseFile)
            << c.what << ": back to choosing a file";
    }
}

TEST_F (FlowFixture, CloseCancelsAPendingConfirmationWithoutHiding)
{
    chooseGoodFile();
    // The result says whether the window should hide. While a confirmation is pending, close means
    // cancel and gives false.
    EXPECT_FALSE (flow.clickClose());
    expectIdle (idleView());
    EXPECT_TRUE (flow.getChosenFile().isEmpty());

    // The first revert click returns no request but arms the confirmation, which the close button
    // then cancels.
    ASSERT_EQ (flow.clickRevert (tandi()).kind, FirmwareRequest::Kind::nothing);
    EXPECT_EQ (idleView().closeButtonText, "Cancel Revert");
    EXPECT_FALSE (flow.clickClose());
    expectIdle (idleView());

    EXPECT_TRUE (flow.clickClose()) << "idle: the window hides";
}

TEST_F (FlowFixture, RevertNeedsTwoClicksOnTheSameDevice)
{
    EXPECT_EQ (flow.clickRevert (tandi()).kind, FirmwareRequest::Kind::nothing);
    auto view = idleView();
    EXPECT_EQ (view.revertButtonText, "Click To Revert");
    EXPECT_EQ (view.closeButtonText, "Cancel Revert");
    EXPECT_TRUE (view.revertQuestionVisible);
    EXPECT_FALSE (view.updateEnabled);

    const auto request = flow.clickRevert (tandi());
    EXPECT_EQ (request.kind, FirmwareRequest::Kind::revert);
    EXPECT_EQ (request.device, "Tandi-8ch");

    // The flow above is busy after its revert request, so the second half needs a new one.
    FirmwareUpdateFlow fresh;
    flow = fresh;
    flow.clickRevert (tandi());
    auto other = tandi();
    other.name = "Other";
    // The confirming click on another device sends nothing and also disarms the revert, as the
    // button text below shows.
    EXPECT_EQ (flow.clickRevert (other).kind, FirmwareRequest::Kind::nothing);
    view = flow.tick (other, idleEngine);
    EXPECT_EQ (view.fileErrorText, FirmwareUpdateFlow::deviceChangedText);
    EXPECT_TRUE (view.fileErrorVisible);
    EXPECT_EQ (view.revertButtonText, "Revert To Factory");
}

TEST_F (FlowFixture, UploadStatesLockTheWindowUntilTheResetDelayEnds)
{
    chooseGoodFile();
    ASSERT_EQ (flow.clickUpdate (tandi(), goodFacts).kind, FirmwareRequest::Kind::update);

    struct Step
    {
        FirmwareEngineStatus engine;
        bool statusVisible;
        const char* status;
    };
    // A progress of -1 means that none is known yet, which gives the "Starting" text. Otherwise
    // the fraction is shown in percent with one decimal: 0.3746 is 37.46 and reads 37.5.
    const Step steps[] = {
        { { true, false, false, false, -1.0 }, true, "Starting firmware update for Tandi-8ch" },
        { { true, false, false, false, 0.0 }, true, "Updating Tandi-8ch progress = 0.0 % " },
        { { true, false, false, false, 0.3746 }, true, "Updating Tandi-8ch progress = 37.5 % " },
        { { true, false, false, false, 1.0 }, true, "Updating Tandi-8ch progress = 100.0 % " },
        { { false, true, false, false, 1.0 }, true, "Firmware uploaded. Processing..." },
        { { false, false, true, false, -1.0 }, true, "Firmware uploaded. Processing..." },
    };
    for (const auto& step : steps)
    {
        const auto view = flow.tick (tandi(), step.engine);
        EXPECT_EQ (view.statusVisible, step.statusVisible) << step.status;
        EXPECT_EQ (view.statusText, step.status);
        EXPECT_FALSE (view.updateEnabled) << step.status;
        EXPECT_FALSE (view.revertEnabled) << step.status;
        EXPECT_FALSE (view.closeEnabled) << step.status;
        EXPECT_TRUE (view.overlayVisible) << step.status;
        EXPECT_FALSE (view.revertLabelVisible) << step.status;
        // The click must be ignored in each engine state, or a second upload could be requested
        // during the first.
        EXPECT_EQ (flow.clickUpdate (tandi(), goodFacts).kind, FirmwareRequest::Kind::nothing) << "busy";
    }

    // The first tick with no engine flag set unlocks the window.
    const auto after = idleView();
    expectIdle (after);
    EXPECT_FALSE (after.statusVisible);
}

TEST_F (FlowFixture, RevertStatesShowTheRevertLabelThenTheReset)
{
    flow.clickRevert (tandi());
    ASSERT_EQ (flow.clickRevert (tandi()).kind, FirmwareRequest::Kind::revert);

    // The same flags mean "Processing" after an upload. The flow remembers that it asked for a
    // revert and reads them accordingly.
    auto view = flow.tick (tandi(), { false, true, false, false, -1.0 });
    EXPECT_TRUE (view.statusVisible) << "sent, not yet acknowledged";
    EXPECT_FALSE (view.revertLabelVisible);
    EXPECT_TRUE (view.overlayVisible);

    // The fourth flag swaps the status line for the revert label, so the two are not shown
    // together.
    view = flow.tick (tandi(), { false, true, false, true, -1.0 });
    EXPECT_TRUE (view.revertLabelVisible);
    EXPECT_FALSE (view.statusVisible);
    EXPECT_FALSE (view.closeEnabled);

    // The same engine state after an upload kept the text "Firmware uploaded. Processing...".
    view = flow.tick (tandi(), { false, false, true, false, -1.0 });
    EXPECT_TRUE (view.statusVisible);
    EXPECT_EQ (view.statusText, "Resetting device. Please wait.");
    EXPECT_FALSE (view.revertLabelVisible);

    expectIdle (idleView());
}

TEST_F (FlowFixture, ARevertAfterAnUploadDoesNotShowTheUploadsText)
{
    chooseGoodFile();
    flow.clickUpdate (tandi(), goodFacts);
    EXPECT_EQ (flow.tick (tandi(), { false, true, false, false, 1.0 }).statusText, "Firmware uploaded. Processing...");
    expectIdle (idleView());

    flow.clickRevert (tandi());
    ASSERT_EQ (flow.clickRevert (tandi()).kind, FirmwareRequest::Kind::revert);
    // The flow is busy from the moment it hands out the request, before the engine reports
    // anything, so a quick extra click cannot send a second revert.
    EXPECT_EQ (flow.clickRevert (tandi()).kind, FirmwareRequest::Kind::nothing)
        << "busy until the next tick says otherwise";
    // The flags match those of the upload above, so text kept from that upload would show up here.
    const auto view = flow.tick (tandi(), { false, true, false, false, -1.0 });
    EXPECT_EQ (view.statusText, "");
}

TEST_F (FlowFixture, NoDeviceSelectedWhileBusyStillShowsProgress)
{
    chooseGoodFile();
    flow.clickUpdate (tandi(), goodFacts);
    // The name in the text comes from the update that was sent, not from the current selection,
    // which is "N/A" here.
    const auto view = flow.tick (nothingSelected(), { true, false, false, false, 0.5 });
    EXPECT_EQ (view.statusText, "Updating Tandi-8ch progress = 50.0 % ");
    EXPECT_TRUE (view.overlayVisible);
}
