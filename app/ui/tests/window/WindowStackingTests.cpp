// Windows stacked on the screen in the order asked, with and without a window
// manager: the X server then shows, where they overlap, the first on top and
// each next under the one before, whatever order they stood in.
#include "MainWindowFixture.h"

#include "ui/look/WindowStacking.h"

// After the test framework: the X headers define names it uses.
#include "XScreen.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace
{
    /** A plain window kept in front of ordinary ones, as the alerts are. */
    struct FrontWindow : public juce::Component
    {
        explicit FrontWindow (juce::Rectangle<int> area)
        {
            setOpaque (true);
            setAlwaysOnTop (true);
            setBounds (area);
            addToDesktop (0);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
    };

    struct StackingCase
    {
        const char* name;
        std::array<size_t, 3> frontToBack;
    };

    void PrintTo (const StackingCase& stacking, std::ostream* out) { *out << stacking.name; }

    class StackedOnScreen : public MainWindowTest, public ::testing::WithParamInterface<StackingCase>
    {
    protected:
        void SetUp() override
        {
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
            const std::string suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
            ASSERT_EQ (XScreen::windowManagerRuns (display), suite.find ("UnderAWindowManager") != std::string::npos)
                << "CTest starts a window manager (BROLIX_WINDOW_MANAGER) for the cases named UnderAWindowManager only";
            // Two side by side and one below between them: the three overlap in the middle, and each two
            // also where the third does not reach.
            for (size_t i = 0; i < windows.size(); ++i)
                windows[i] = std::make_unique<FrontWindow> (juce::Rectangle<int> (300, 200).withPosition (corners[i]));
            // A window manager may place a new window as it likes: each is put back where it asked.
            ASSERT_TRUE (pumpUntil ([&] {
                bool placed = true;
                for (size_t i = 0; i < windows.size(); ++i)
                    if (! XScreen::isViewable (display, *windows[i]) || ! showsAt (*windows[i], corners[i]))
                    {
                        windows[i]->setTopLeftPosition (corners[i]);
                        placed = false;
                    }
                return placed;
            })) << "the windows never showed where they asked: "
                << whereShown();
        }

        void TearDown() override
        {
            for (auto& window : windows)
                window.reset();
            if (display != nullptr)
                XCloseDisplay (display);
        }

        /** Which of the windows the X server shows at a point of the screen, or -1. */
        int shownAt (juce::Point<int> point)
        {
            XSync (display, False);
            const auto shown = XScreen::windowShownAt (display, point);
            for (size_t i = 0; i < windows.size(); ++i)
                if (shown
                    == XScreen::topLevelWindowOf (
                        display, (::Window) (juce::pointer_sized_uint) windows[i]->getPeer()->getNativeHandle()))
                    return (int) i;
            return -1;
        }

        /** Where the X server shows each window's top left corner, and whether it shows it at all. */
        std::string whereShown()
        {
            std::string text;
            for (size_t i = 0; i < windows.size(); ++i)
            {
                int x = 0, y = 0;
                ::Window child = 0;
                XTranslateCoordinates (display,
                                       (::Window) (juce::pointer_sized_uint) windows[i]->getPeer()->getNativeHandle(),
                                       DefaultRootWindow (display),
                                       0,
                                       0,
                                       &x,
                                       &y,
                                       &child);
                text += "window " + std::to_string (i) + " at " + std::to_string (x) + "," + std::to_string (y)
                        + (XScreen::isViewable (display, *windows[i]) ? "" : " (not viewable)") + ", asked "
                        + corners[i].toString().toStdString() + "; ";
            }
            return text;
        }

        /** Whether the X server shows the window with its top left corner there. */
        bool showsAt (juce::Component& window, juce::Point<int> corner)
        {
            int x = 0, y = 0;
            ::Window child = 0;
            return XTranslateCoordinates (display,
                                          (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle(),
                                          DefaultRootWindow (display),
                                          0,
                                          0,
                                          &x,
                                          &y,
                                          &child)
                       != 0
                   && juce::Point<int> (x, y) == corner;
        }

        /** Where the X server shows the window (the framework may hear of a window manager's move later). */
        juce::Rectangle<int> placed (size_t i) const { return windows[i]->getBounds().withPosition (corners[i]); }

        /** A point of the screen inside the first two windows and outside the third. */
        juce::Point<int> insideOnly (size_t a, size_t b, size_t outside) const
        {
            const auto both = placed (a).getIntersection (placed (b));
            for (int y = both.getY() + 5; y < both.getBottom() - 5; y += 5)
                for (int x = both.getX() + 5; x < both.getRight() - 5; x += 5)
                    if (! placed (outside).expanded (5).contains (x, y))
                        return { x, y };
            return {};
        }

        const std::array<juce::Point<int>, 3> corners { { { 300, 200 }, { 500, 200 }, { 400, 330 } } };
        Display* display = nullptr;
        std::array<std::unique_ptr<FrontWindow>, 3> windows;
    };
}

TEST_P (StackedOnScreen, TheFirstShowsOnTopAndEachNextUnderTheOneBefore)
{
    const auto& order = GetParam().frontToBack;
    std::vector<juce::ComponentPeer*> frontToBack;
    for (auto i : order)
        frontToBack.push_back (windows[i]->getPeer());
    WindowStacking::stackOnScreen (frontToBack);

    // Where all three overlap the first shows; where only the other two do, the second.
    const auto allThree = juce::Point<int> (550, 365);
    const auto underTheFirst = insideOnly (order[1], order[2], order[0]);
    ASSERT_NE (underTheFirst, juce::Point<int>()) << "the windows do not overlap as the case needs";
    EXPECT_TRUE (pumpUntil ([&] { return shownAt (allThree) == (int) order[0]; }, 5000))
        << "window " << shownAt (allThree) << " shows on top, not " << order[0];
    EXPECT_TRUE (pumpUntil ([&] { return shownAt (underTheFirst) == (int) order[1]; }, 5000))
        << "window " << shownAt (underTheFirst) << " shows second, not " << order[1];
}

namespace
{
    const StackingCase stackingCases[] = {
        { "AsShown", { 2, 1, 0 } },
        { "Reversed", { 0, 1, 2 } },
        { "OldestBetween", { 1, 0, 2 } },
    };

    std::string stackingName (const ::testing::TestParamInfo<StackingCase>& info) { return info.param.name; }
}

INSTANTIATE_TEST_SUITE_P (OnABareXServer, StackedOnScreen, ::testing::ValuesIn (stackingCases), stackingName);
INSTANTIATE_TEST_SUITE_P (UnderAWindowManager, StackedOnScreen, ::testing::ValuesIn (stackingCases), stackingName);
