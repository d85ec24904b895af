// Message thread. One rule for every slider, knob and value box of the
// windows: what a person's gesture changed reaches the device, and nothing
// else. A value box is a slider whose click is a gesture too, so opening it
// and leaving it by Escape or a click elsewhere must send nothing: the shown
// value may be older than the device's (another controller changed it).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace SliderGesture
{
    /** Binds the slider's gestures to `send`. The slider brackets each one
        (a drag, a click, a wheel turn, a value typed into its box) with its
        drag start and end: the start remembers the value shown, and the end
        runs `send` only when the value differs from it. A click that moves
        nothing, a box left untouched, a drag back to where it began send
        nothing. Takes the slider's onDragStart and onDragEnd.
    */
    void sendChanges (juce::Slider& slider, std::function<void()> send);
}
