/*
 * Drives a test's windows from outside the UI framework, by sending fake mouse and keyboard events
 * over its own X connection, and asks the X server where windows really are. The constructor opens
 * the connection that the methods share and the destructor closes it. ready() has to succeed
 * before other calls, because they use the connection without checking it. Input calls end by
 * flushing, which sends the events but doesn't wait for a program to handle them, so a test must
 * still wait for the effect.
 */
#include "XInput.h"
#include "XScreen.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <optional>

// pressKey() hands its symbol straight to XKeysymToKeycode, so these constants must equal the X
// keysyms; a mismatch stops the build.
static_assert (XInput::returnKey == XK_Return && XInput::escapeKey == XK_Escape && XInput::shiftKey == XK_Shift_L
               && XInput::tabKey == XK_Tab);

XInput::XInput() : display (XOpenDisplay (nullptr)) {}

XInput::~XInput()
{
    if (display == nullptr)
        return;
    if (otherProgram != 0)
        XDestroyWindow (display, otherProgram);
    XCloseDisplay (display);
}

// The window is created on the first call and then kept, so a later call only moves the focus back
// to it and its area has no effect.
void XInput::focusAnotherProgram (juce::Rectangle<int> area)
{
    if (otherProgram == 0)
    {
        const int screen = DefaultScreen (display);
        otherProgram = XCreateSimpleWindow (display,
                                            RootWindow (display, screen),
                                            area.getX(),
                                            area.getY(),
                                            (unsigned) area.getWidth(),
                                            (unsigned) area.getHeight(),
                                            0,
                                            BlackPixel (display, screen),
                                            WhitePixel (display, screen));
        // Without KeyPressMask the server would not report keys to this connection, and
        // keysAtTheOtherProgram() would have nothing to count.
        XSelectInput (display, otherProgram, KeyPressMask | ExposureMask);
        XMapRaised (display, otherProgram);
        // Mapped before it can take the keyboard.
        XSync (display, False);
    }
    XSetInputFocus (display, otherProgram, RevertToParent, CurrentTime);
    XSync (display, False);
}

// Returns a running total, not the keys since the last call: after two presses it gives 2, and
// after one more it gives 3. It takes only events that have already arrived and never waits for
// more.
int XInput::keysAtTheOtherProgram()
{
    XEvent event;
    while (otherProgram != 0 && XCheckWindowEvent (display, otherProgram, KeyPressMask, &event))
        ++otherProgramKeys;
    return otherProgramKeys;
}

::testing::AssertionResult XInput::ready() const
{
    if (display == nullptr)
        return ::testing::AssertionFailure() << "no X server for the test";
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) == False)
        return ::testing::AssertionFailure() << "the test's X server has no XTest extension";
    return ::testing::AssertionSuccess();
}

bool XInput::isViewable (juce::Component& window) const { return XScreen::isViewable (display, window); }

bool XInput::showsOnTop (juce::Component& window, juce::Point<int> point) const
{
    return XScreen::showsOnTop (display, window, point);
}

namespace
{
    /** Where the X server has the window's top left corner on the screen; none when it has no such window. */
    std::optional<juce::Point<int>> originOnTheServer (Display* display, Window window)
    {
        int x = 0, y = 0;
        Window child = 0;
        if (XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child) == 0)
            return std::nullopt;
        return juce::Point<int> (x, y);
    }

    Window nativeWindowOf (juce::ComponentPeer& peer)
    {
        return (Window) (juce::pointer_sized_uint) peer.getNativeHandle();
    }
}

bool XInput::isWhereItSeemsTo (juce::Component& window) const
{
    auto* peer = window.getPeer();
    if (peer == nullptr)
        return false;
    const auto ours = nativeWindowOf (*peer);
    // A window manager reparents the window into its frame and places that
    // after the window shows: until then the framework's place is not the last.
    if (windowManagerRuns() && XScreen::topLevelWindowOf (display, ours) == ours)
        return false;
    // An empty optional never equals a position, so a window the server doesn't know gives false.
    return originOnTheServer (display, ours) == std::optional<juce::Point<int>> (window.getScreenPosition());
}

// Adds the component's centre within its native window to the origin the server reports, so a
// click lands right even where the framework's idea of the window's place is out of date. With the
// origin at (100, 50) and a 40 by 20 component at (10, 30) inside it, the centre is (130, 90).
// Without a native window or an origin it falls back to the framework's own answer.
juce::Point<int> XInput::shownCentreOf (juce::Component& component) const
{
    const auto framework = component.getScreenBounds().getCentre();
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return framework;
    const auto origin = originOnTheServer (display, nativeWindowOf (*peer));
    if (! origin)
        return framework;
    return *origin + peer->getComponent().getLocalPoint (&component, component.getLocalBounds().getCentre());
}

bool XInput::windowManagerRuns() const { return XScreen::windowManagerRuns (display); }

void XInput::clickAt (juce::Point<int> point, int clicks)
{
    // Screen -1 means the screen the pointer is already on.
    XTestFakeMotionEvent (display, -1, point.x, point.y, CurrentTime);
    for (int i = 0; i < clicks; ++i)
    {
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
    }
    XFlush (display);
}

// Leaves the button down until release(), so moveTo() calls in between make a drag.
void XInput::pressAt (juce::Point<int> point)
{
    XTestFakeMotionEvent (display, -1, point.x, point.y, CurrentTime);
    XTestFakeButtonEvent (display, 1, True, CurrentTime);
    XFlush (display);
}

void XInput::moveTo (juce::Point<int> point)
{
    XTestFakeMotionEvent (display, -1, point.x, point.y, CurrentTime);
    XFlush (display);
}

void XInput::release()
{
    XTestFakeButtonEvent (display, 1, False, CurrentTime);
    XFlush (display);
}

void XInput::pressKey (Key symbol, std::initializer_list<Key> held)
{
    const auto key = XKeysymToKeycode (display, symbol);
    // Returns before a modifier goes down, so a symbol without a key leaves none held.
    ASSERT_NE (key, 0) << "no key for " << XKeysymToString (symbol);
    for (auto modifier : held)
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, modifier), True, CurrentTime);
    XTestFakeKeyEvent (display, key, True, CurrentTime);
    XTestFakeKeyEvent (display, key, False, CurrentTime);
    for (auto modifier : held)
        XTestFakeKeyEvent (display, XKeysymToKeycode (display, modifier), False, CurrentTime);
    XFlush (display);
}

void XInput::type (const std::string& text)
{
    for (const char c : text)
    {
        // Capitals are typed as the lower-case key with Shift held: 'C' is XK_a + 2, the c key. A
        // character outside these branches fails the test and ends the typing, with the ones
        // before it already sent.
        if (c >= 'A' && c <= 'Z')
            pressKey (XK_a + (Key) (c - 'A'), { XK_Shift_L });
        else if (c >= 'a' && c <= 'z')
            pressKey (XK_a + (Key) (c - 'a'));
        else if (c >= '0' && c <= '9')
            pressKey (XK_0 + (Key) (c - '0'));
        else if (c == '-')
            pressKey (XK_minus);
        else if (c == '.')
            pressKey (XK_period);
        else if (c == ' ')
            pressKey (XK_space);
        else
            FAIL() << "no key for '" << c << "'";
    }
}
