// Message thread. The X headers and JUCE's window-system class must be
// switched on before JUCE's GUI header is first read, so it comes first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "ui/main/QueuedXEventsDispatcher.h"

bool QueuedXEventsDispatcher::dispatchQueued()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;

    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready: only what Xlib holds, no read from the socket and no request.
        queued = x11->xEventsQueued (display, QueuedAlready);
    }
    if (queued <= 0)
        return false;

    // The same reader JUCE runs when the socket is readable: it takes every
    // pending event and hands each to its window.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
    return true;
}
