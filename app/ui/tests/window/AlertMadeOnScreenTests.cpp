// A temperature alert goes on the screen at its size and place in one step,
// with and without a window manager, and shows there where the framework has
// it: a click at its button's centre answers it.
#include "TextEntryHold.h"

// After the test framework and the framework: the X headers define names both use.
#include "WindowsMadeOnScreen.h"
#include "XScreen.h"

#include <memory>
#include <string>

using namespace textentry;

namespace
{
    class AlertMadeOnScreen : public TextEntryHold, public ::testing::WithParamInterface<bool>
    {
    protected:
        void SetUp() override
        {
            TextEntryHold::SetUp();
            expectTheWindowManagerItsNameSays();
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
        }

        void TearDown() override
        {
            made.reset();
            if (display != nullptr)
                XCloseDisplay (display);
            TextEntryHold::TearDown();
        }

        Display* display = nullptr;
        std::unique_ptr<WindowsMadeOnScreen> made;
    };
}

// Made on the screen and then sized and centred for its message and again for
// its button, an alert asked a window manager for each geometry in turn; one
// busy with them could report an early one after the last, which the
// framework took as the alert's place, and a click aimed at its button there
// landed beside it.
TEST_P (AlertMadeOnScreen, InOneStepAtItsSizeAndPlace)
{
    showDevice (tandi, DeviceModel::brolixTandi);
    if (HasFatalFailure())
        return;
    made = std::make_unique<WindowsMadeOnScreen> (display);
    ASSERT_TRUE (overheat (qvr));
    ASSERT_TRUE (pumpUntil ([&] { return shownAlert() != nullptr && shownAlert()->getPeer() != nullptr; }, 5000))
        << "no alert within 5 s";
    auto& alert = *shownAlert();
    ASSERT_TRUE (pumpUntil ([&] { return input.isViewable (alert); }, 5000)) << "the alert never showed";
    XSync (display, False);
    made->read();

    const auto bounds = alert.getScreenBounds();
    const auto window = (Window) (juce::pointer_sized_uint) alert.getPeer()->getNativeHandle();
    const std::vector<WindowsMadeOnScreen::Geometry> once {
        { bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight() }
    };
    EXPECT_EQ (made->givenBeforeShown (window), once) << "sized or moved in steps before it showed";

    auto* ok = okButtonOf (alert);
    ASSERT_NE (ok, nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return input.showsOnTop (alert, ok->getScreenBounds().getCentre()); }, 5000))
        << "the screen does not show the alert where the framework has it";
    input.clickCentreOf (*ok);
    EXPECT_TRUE (pumpUntil ([&] { return main->temperatureAlerts.empty(); }, 5000))
        << "a click at its button's centre left it open";
}

INSTANTIATE_TEST_SUITE_P (OnABareXServer, AlertMadeOnScreen, ::testing::Values (false));
INSTANTIATE_TEST_SUITE_P (UnderAWindowManager, AlertMadeOnScreen, ::testing::Values (true));
