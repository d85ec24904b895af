#pragma once
// Message thread: the keyboard moves a window manager makes, played on the
// test's own bare X server by a connection of the test's own, each at a moment
// the test picks, so that a race with one is certain rather than likely. The
// X headers stay in WindowManagerStandIn.cpp: their macros clash with JUCE's
// and the engine's names.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

struct _XDisplay;

class WindowManagerStandIn
{
public:
    WindowManagerStandIn();
    ~WindowManagerStandIn();

    WindowManagerStandIn (const WindowManagerStandIn&) = delete;
    WindowManagerStandIn& operator= (const WindowManagerStandIn&) = delete;

    /** Whether the server is there to play on. */
    ::testing::AssertionResult ready() const;

    /** From now on the stand-in shows and places the windows that ask for it,
        as a manager does: on the message thread, after the program's own
        request returned, so that a window asking for the keyboard as it shows
        is not shown yet and gets none. It gives no window the keyboard by
        itself. */
    void manageWindows();

    /** Gives the window the keyboard, as a manager does when it activates it
        (a click on its frame, or the window it falls back to). */
    void giveKeyboardTo (juce::Component& window);

    /** Where the keyboard is left between two windows: with nobody, or with
        whatever window the pointer is over. */
    enum class Nobody
    {
        none,
        pointerRoot
    };

    void giveKeyboardToNobody (Nobody);

    /** When a late focus lands on a window that closes: the first moment it
        goes (hidden, or deleted while still shown), or as it is deleted. */
    enum class Moment
    {
        asItLeavesTheScreen,
        asItIsDeleted
    };

    /** What the late focus met: the window still shown, which then took the
        keyboard; or the window already off the screen (where a manager's
        request fails), so nothing moved. */
    enum class LateFocus
    {
        pending,
        tookTheKeyboard,
        foundItOffTheScreen
    };

    /** A manager's focus for the window (for the click that answered it, or
        for its showing) that arrives late: at the moment given, it gives that
        window the keyboard if the server still shows it, to revert to nobody
        when the window goes. Once, for the window given last. */
    void focusLateAsItCloses (juce::Component& window, Moment);

    LateFocus lateFocus() const noexcept { return late; }

private:
    class Closing;

    void focusIfShown (unsigned long window);
    void handleRequests();

    _XDisplay* display = nullptr;
    bool managing = false;
    std::unique_ptr<Closing> closing;
    LateFocus late = LateFocus::pending;
};
