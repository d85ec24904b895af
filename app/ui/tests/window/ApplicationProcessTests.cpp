// The application as a process on the test's Xvfb screen, against brolix-sim,
// with and without a window manager: its window comes at its size in the
// middle of the screen, and closing it as a window manager does ends the
// program by itself with exit status 0, the event-loop thread stopped.
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

// After the test framework: the X headers define names it uses.
#include "WindowsMadeOnScreen.h"
#include "XScreen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace std::chrono_literals;

    class ApplicationProcess : public ::testing::TestWithParam<bool>
    {
    protected:
        void SetUp() override
        {
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
            ASSERT_EQ (XScreen::windowManagerRuns (display), GetParam())
                << "CTest starts a window manager (BROLIX_WINDOW_MANAGER) for the cases named UnderAWindowManager only";
            made = std::make_unique<WindowsMadeOnScreen> (display);
            // A bare Xvfb has no window manager to make these; without them JUCE ignores a close request.
            wmProtocols = XInternAtom (display, "WM_PROTOCOLS", False);
            wmDelete = XInternAtom (display, "WM_DELETE_WINDOW", False);

            ASSERT_TRUE (sim.start (BROLIX_SIM_PATH, { "--manager-interface", "velo0=02:00:00:00:00:01" }));
            ASSERT_NE (sim.waitFor ("brolix-sim: running", 30000ms), "");
            ASSERT_TRUE (app.start (BROLIX_APP_PATH, {}));
            // The engine has started once the application connects to the manager.
            ASSERT_NE (sim.waitFor ("manager: connect", 60000ms), "");
            window = waitForMainWindow();
            ASSERT_NE (window, 0u);
        }

        void TearDown() override
        {
            if (HasFailure())
            {
                for (const auto& line : app.lines())
                    std::printf ("  app: %s\n", line.c_str());
                for (const auto& line : sim.lines())
                    std::printf ("  sim: %s\n", line.c_str());
            }
            app.stop();
            sim.stop();
            if (display != nullptr)
                XCloseDisplay (display);
        }

        /** The main window: the program's viewable window, of the main panel's size, named as the program. */
        Window findMainWindow()
        {
            made->read();
            // A window the program made may be gone by now: not this one.
            const auto previousHandler = XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
            const auto found = findMainWindowAmongMade();
            XSync (display, False);
            XSetErrorHandler (previousHandler);
            return found;
        }

        Window findMainWindowAmongMade()
        {
            for (const auto candidate : made->windows())
            {
                XWindowAttributes attributes {};
                XTextProperty name {};
                const bool found =
                    XGetWindowAttributes (display, candidate, &attributes) != 0 && attributes.map_state == IsViewable
                    && attributes.width == 890 && attributes.height == 520
                    && XGetWMName (display, candidate, &name) != 0 && name.value != nullptr
                    && std::string (reinterpret_cast<const char*> (name.value), name.nitems) == "BrolixControl";
                if (name.value != nullptr)
                    XFree (name.value);
                if (found)
                    return candidate;
            }
            return 0;
        }

        Window waitForMainWindow()
        {
            for (int i = 0; i < 600; ++i)
            {
                if (Window found = findMainWindow())
                    return found;
                std::this_thread::sleep_for (100ms);
            }
            return 0;
        }

        using Geometry = WindowsMadeOnScreen::Geometry;

        /** The main window's size, in the middle of the screen. */
        Geometry centred() const
        {
            const auto screen = DefaultScreen (display);
            return {
                (DisplayWidth (display, screen) - 890) / 2, (DisplayHeight (display, screen) - 520) / 2, 890, 520
            };
        }

        /** Where the X server shows the window now. */
        Geometry shown (Window shownWindow) const
        {
            XWindowAttributes attributes {};
            int x = 0, y = 0;
            Window child = 0;
            XGetWindowAttributes (display, shownWindow, &attributes);
            XTranslateCoordinates (display, shownWindow, DefaultRootWindow (display), 0, 0, &x, &y, &child);
            return { x, y, attributes.width, attributes.height };
        }

        std::unique_ptr<WindowsMadeOnScreen> made;
        Display* display = nullptr;
        Atom wmProtocols = 0, wmDelete = 0;
        Window window = 0;
        brolix::test::ChildProcess sim, app;
    };
}

// Made at its size in the middle of the screen, the window asks a window
// manager for that one geometry: made at its smallest and then sized and
// centred, it asked for each in turn, and a manager busy with them could leave
// it a small square in the screen's corner. It shows whole; where is a window
// manager's to choose, and without one it is the middle.
TEST_P (ApplicationProcess, TheWindowIsMadeAtItsSizeInTheMiddleOfTheScreen)
{
    EXPECT_EQ (made->givenBeforeShown (window), std::vector<Geometry> { centred() })
        << "sized or moved in steps before it showed";
    const auto shownAsMade = [&] {
        const auto now = shown (window);
        return GetParam() ? now.width == 890 && now.height == 520 : now == centred();
    };
    for (int i = 0; i < 50 && ! shownAsMade(); ++i)
        std::this_thread::sleep_for (100ms);
    EXPECT_TRUE (shownAsMade()) << "shown " << shown (window);
}

TEST_P (ApplicationProcess, ClosingTheWindowEndsTheProgram)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) wmDelete;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);

    // The bound only guards against a hang: under the sanitizers on a busy
    // two-core machine the engine's teardown and the leak check take a while.
    EXPECT_TRUE (app.waitForExit (60000ms)) << "still running 60 s after the close";
    EXPECT_EQ (app.stop(), 0) << "a signal or a kill reads as -1";
}

INSTANTIATE_TEST_SUITE_P (OnABareXServer, ApplicationProcess, ::testing::Values (false));
INSTANTIATE_TEST_SUITE_P (UnderAWindowManager, ApplicationProcess, ::testing::Values (true));
