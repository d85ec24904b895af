// Message thread: hands X events that Xlib has already read to JUCE's reader.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** JUCE reads X events when the display connection's socket becomes readable.
    A round trip made on the message thread (a pointer query, a sync after a
    paint) can read an event that arrived meanwhile into Xlib's own queue; the
    socket is then empty and the event - a click, a key, the window manager's
    close - waits until some other event happens to arrive, which on an idle
    window may be never. This looks at Xlib's queue at each frame of the display
    and runs JUCE's reader when something is waiting there.
*/
class QueuedXEventsDispatcher
{
public:
    /** Looks at each frame of the window's display, which its window system
        runs in any case: no wake-up of its own while the window is idle.
    */
    explicit QueuedXEventsDispatcher (juce::Component& window) : onFrames (&window, [] { dispatchQueued(); }) {}

    /** Runs JUCE's X reader if Xlib holds events it has not handed on;
        true when it did.
    */
    static bool dispatchQueued();

private:
    juce::VBlankAttachment onFrames;

    JUCE_DECLARE_NON_COPYABLE (QueuedXEventsDispatcher)
};
