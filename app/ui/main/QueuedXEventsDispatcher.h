// Message thread: hands X events that Xlib has already read to JUCE's reader.
#pragma once

#include <juce_events/juce_events.h>

/** JUCE reads X events when the display connection's socket becomes readable.
    A round trip made on the message thread (a pointer query, a sync after a
    paint) can read an event that arrived meanwhile into Xlib's own queue; the
    socket is then empty and the event - a click, a key, the window manager's
    close - waits until some other event happens to arrive, which on an idle
    window may be never. This timer looks at Xlib's queue every few
    milliseconds and runs JUCE's reader when something is waiting there.
*/
class QueuedXEventsDispatcher : private juce::Timer
{
public:
    QueuedXEventsDispatcher() { startTimer (intervalMs); }
    ~QueuedXEventsDispatcher() override { stopTimer(); }

    /** Runs JUCE's X reader if Xlib holds events it has not handed on;
        true when it did.
    */
    static bool dispatchQueued();

    static constexpr int intervalMs = 10;

private:
    void timerCallback() override { dispatchQueued(); }

    JUCE_DECLARE_NON_COPYABLE (QueuedXEventsDispatcher)
};
