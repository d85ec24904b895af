#pragma once
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace WindowStacking
{
    /** Stacks the windows on the X server itself: the first keeps its place
        and each next goes directly under the one before. The framework's own
        toBehind on X lays the other window under its own, the reverse of its
        name, and its raise is only a request to a window manager.
    */
    void stackOnScreen (const std::vector<juce::ComponentPeer*>& frontToBack);

    /** Whether the X server gives the keyboard to a window of another program
        (not to one of ours, nor to nobody for a moment while one of ours closes).
    */
    bool keyboardWithAnotherProgram();
}
