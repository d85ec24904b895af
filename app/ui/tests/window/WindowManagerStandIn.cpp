#include "WindowManagerStandIn.h"

#include <X11/Xlib.h>

namespace
{
    ::Window windowOf (juce::Component& component)
    {
        auto* peer = component.getPeer();
        return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    }
}

/** Watches the closing window on the message thread: its listeners hear it
    go before the framework asks the server to unmap or destroy it, so the
    stand-in's request reaches the server before those. */
class WindowManagerStandIn::Closing : public juce::ComponentListener
{
public:
    Closing (WindowManagerStandIn& manager, juce::Component& window, Moment at)
        : owner (manager), watched (&window), xWindow (windowOf (window)), moment (at)
    {
        window.addComponentListener (this);
    }

    ~Closing() override
    {
        if (watched != nullptr)
            watched->removeComponentListener (this);
    }

    void componentVisibilityChanged (juce::Component& window) override
    {
        if (moment == Moment::asItLeavesTheScreen && ! window.isVisible())
            act();
    }

    void componentBeingDeleted (juce::Component& window) override
    {
        act();
        window.removeComponentListener (this);
        watched = nullptr;
    }

private:
    void act()
    {
        if (done || xWindow == 0)
            return;
        done = true;
        owner.focusIfShown (xWindow);
    }

    WindowManagerStandIn& owner;
    juce::Component* watched;
    const ::Window xWindow;
    const Moment moment;
    bool done = false;
};

WindowManagerStandIn::WindowManagerStandIn() : display (XOpenDisplay (nullptr)) {}

WindowManagerStandIn::~WindowManagerStandIn()
{
    closing.reset();
    if (managing)
        juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
    if (display != nullptr)
        XCloseDisplay (display);
}

void WindowManagerStandIn::manageWindows()
{
    if (managing)
        return;
    // Only one client of a server may take these requests: on a bare server, this one.
    XSelectInput (display, DefaultRootWindow (display), SubstructureRedirectMask);
    XSync (display, False);
    managing = true;
    juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int) { handleRequests(); });
}

void WindowManagerStandIn::handleRequests()
{
    // Also what a round trip of the stand-in's own read ahead of the socket.
    while (managing && XPending (display) > 0)
    {
        XEvent event {};
        XNextEvent (display, &event);
        if (event.type == MapRequest)
        {
            XMapWindow (display, event.xmaprequest.window);
        }
        else if (event.type == ConfigureRequest)
        {
            const auto& asked = event.xconfigurerequest;
            XWindowChanges changes {};
            changes.x = asked.x;
            changes.y = asked.y;
            changes.width = asked.width;
            changes.height = asked.height;
            changes.border_width = asked.border_width;
            changes.sibling = asked.above;
            changes.stack_mode = asked.detail;
            XConfigureWindow (display, asked.window, (unsigned int) asked.value_mask, &changes);
        }
        else if (event.type == CirculateRequest)
        {
            const auto& asked = event.xcirculaterequest;
            if (asked.place == PlaceOnTop)
                XRaiseWindow (display, asked.window);
            else
                XLowerWindow (display, asked.window);
        }
    }
    XFlush (display);
}

::testing::AssertionResult WindowManagerStandIn::ready() const
{
    if (display == nullptr)
        return ::testing::AssertionFailure() << "no X server for the window manager's stand-in";
    return ::testing::AssertionSuccess();
}

void WindowManagerStandIn::giveKeyboardTo (juce::Component& window)
{
    const auto xWindow = windowOf (window);
    ASSERT_NE (xWindow, 0u) << "the window is not on the desktop";
    XSetInputFocus (display, xWindow, RevertToPointerRoot, CurrentTime);
    XSync (display, False);
    handleRequests();
}

void WindowManagerStandIn::giveKeyboardToNobody (Nobody where)
{
    XSetInputFocus (display, where == Nobody::none ? None : PointerRoot, RevertToNone, CurrentTime);
    XSync (display, False);
    handleRequests();
}

void WindowManagerStandIn::focusLateAsItCloses (juce::Component& window, Moment moment)
{
    late = LateFocus::pending;
    closing = std::make_unique<Closing> (*this, window, moment);
}

void WindowManagerStandIn::focusIfShown (unsigned long window)
{
    // A manager's request for a window no longer shown fails on the server:
    // the stand-in asks only when it would take, so no error reaches the
    // program's own handler (which the whole process shares).
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
    {
        late = LateFocus::foundItOffTheScreen;
    }
    else
    {
        XSetInputFocus (display, window, RevertToNone, CurrentTime);
        // Done on the server before the program goes on to close the window.
        XSync (display, False);
        late = LateFocus::tookTheKeyboard;
    }
    handleRequests();
}
