// The application as a process on the test's Xvfb screen, against brolix-sim:
// closing its window as a window manager does ends the program by itself with
// exit status 0, the event-loop thread stopped.
#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace
{
    using namespace std::chrono_literals;

    class ApplicationProcess : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            display = XOpenDisplay (nullptr);
            ASSERT_NE (display, nullptr);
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

        /** The main window: the viewable top-level window of the main panel's size. */
        Window findMainWindow()
        {
            Window root = 0, ignored = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, DefaultRootWindow (display), &root, &ignored, &children, &count) == 0)
                return 0;
            Window found = 0;
            for (unsigned int i = 0; i < count && found == 0; ++i)
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                    && attributes.width == 890 && attributes.height == 520)
                    found = children[i];
            }
            if (children != nullptr)
                XFree (children);
            return found;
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

        Display* display = nullptr;
        Atom wmProtocols = 0, wmDelete = 0;
        Window window = 0;
        brolix::test::ChildProcess sim, app;
    };
}

TEST_F (ApplicationProcess, ClosingTheWindowEndsTheProgram)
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
