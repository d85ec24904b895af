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
}
