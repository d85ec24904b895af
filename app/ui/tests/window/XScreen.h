#pragma once
// Message thread: what the test's own X server shows, as a person sees it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace XScreen
{
    /** Whether the X server itself shows the window (mapped and viewable), not only JUCE's idea of it. */
    inline bool isViewable (Display* display, juce::Component& window)
    {
        auto* peer = window.getPeer();
        XWindowAttributes attributes {};
        return peer != nullptr
               && XGetWindowAttributes (
                      display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), &attributes)
                      != 0
               && attributes.map_state == IsViewable;
    }

    /** Whether a window manager manages the screen: it announces itself on the root window. */
    inline bool windowManagerRuns (Display* display)
    {
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool managed = XGetWindowProperty (display,
                                                 DefaultRootWindow (display),
                                                 check,
                                                 0,
                                                 1,
                                                 False,
                                                 AnyPropertyType,
                                                 &type,
                                                 &format,
                                                 &count,
                                                 &after,
                                                 &data)
                                 == Success
                             && count == 1;
        if (data != nullptr)
            XFree (data);
        return managed;
    }

    /** The window among the root's children that holds this one: itself, or
        the frame a window manager put around it. */
    inline Window topLevelWindowOf (Display* display, Window window)
    {
        for (int depth = 0; depth < 16; ++depth)
        {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return 0;
            if (children != nullptr)
                XFree (children);
            if (parent == root)
                return window;
            window = parent;
        }
        return 0;
    }

    /** The root's child that the X server shows, and sends a click to, at a point of the screen. */
    inline Window windowShownAt (Display* display, juce::Point<int> point)
    {
        const auto root = DefaultRootWindow (display);
        Window child = 0;
        int x = 0, y = 0;
        XTranslateCoordinates (display, root, root, point.x, point.y, &x, &y, &child);
        return child;
    }

    /** Whether the X server shows the component's window at a point of the screen, above every other window. */
    inline bool showsOnTop (Display* display, juce::Component& window, juce::Point<int> point)
    {
        auto* peer = window.getPeer();
        XSync (display, False);
        return peer != nullptr
               && windowShownAt (display, point)
                      == topLevelWindowOf (display, (Window) (juce::pointer_sized_uint) peer->getNativeHandle());
    }
}
