// An X event that a round trip has read into Xlib's queue while the socket is
// left empty still reaches its window: the window manager's close request,
// read ahead exactly as one of JUCE's own pointer queries or syncs would.
// gtest before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/main/QueuedXEventsDispatcher.h"

#include <functional>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    bool pumpUntil (const std::function<bool()>& done, int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end && ! done())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
        return done();
    }

    struct ClosingWindow : public juce::DocumentWindow
    {
        ClosingWindow() : juce::DocumentWindow ("queued", juce::Colours::black, 0, true)
        {
            setUsingNativeTitleBar (false);
            setSize (120, 80);
            setVisible (true);
        }

        void closeButtonPressed() override { ++closeRequests; }

        int closeRequests = 0;
    };

    class QueuedXEvents : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            other = XOpenDisplay (nullptr);
            ASSERT_NE (other, nullptr);
            window = std::make_unique<ClosingWindow>();
            // Let the window come up and go idle: nothing more arrives by itself.
            pumpUntil ([] { return false; }, 300);
        }

        void TearDown() override
        {
            window.reset();
            if (other != nullptr)
                XCloseDisplay (other);
        }

        /** The close request a window manager sends, from a connection of its
            own, and then a round trip on the application's connection that
            reads it into Xlib's queue.
        */
        void sendCloseReadAhead()
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = (Window) window->getPeer()->getNativeHandle();
            event.xclient.message_type = XInternAtom (other, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) XInternAtom (other, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent (other, event.xclient.window, False, NoEventMask, &event);
            XSync (other, False);

            auto* display = juce::XWindowSystem::getInstance()->getDisplay();
            juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xSync (display, False);
            queuedAfterRoundTrip = juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
        }

        Display* other = nullptr;
        std::unique_ptr<ClosingWindow> window;
        int queuedAfterRoundTrip = 0;
    };
}

TEST_F (QueuedXEvents, ACloseReadAheadByARoundTripReachesTheWindow)
{
    const QueuedXEventsDispatcher dispatcher { *window };
    sendCloseReadAhead();
    ASSERT_GT (queuedAfterRoundTrip, 0) << "the round trip left nothing in Xlib's queue";

    EXPECT_TRUE (pumpUntil ([this] { return window->closeRequests > 0; }, 2000));
    EXPECT_EQ (window->closeRequests, 1);
}

TEST_F (QueuedXEvents, OneDispatchHandsOnEverythingQueued)
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    QueuedXEventsDispatcher::dispatchQueued();

    int left = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        left = juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }
    EXPECT_EQ (left, 0);
    EXPECT_FALSE (QueuedXEventsDispatcher::dispatchQueued());
}
