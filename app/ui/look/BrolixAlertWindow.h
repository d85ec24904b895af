#pragma once
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

/** The framework's alert window, with the framework's buttons, made to
    answer where a person sees it while several are open together (one for
    each device that overheats).

    On X the framework and the X server keep two stackings of its windows.
    The server sends a click to the window it shows on top; the framework
    takes it only if no window it holds in front of that one covers the
    point, and lets only the modal window entered last take input. The two
    stackings part as soon as the framework raises a window without a window
    manager (its raise is a request to one) or restacks the modal windows
    after an alert closes (the X11 peer's toBehind lays the other window
    under its own, the reverse of its name): the alert on the screen then
    refuses the click, and Return closes one hidden under it.

    The main window holding a name's editor (modal itself, under the alerts)
    is restacked with them, and lands on top: the alert that holds the keyboard
    then hides behind it, its keys reaching no one and a click on it landing
    on the main window.

    So each time the framework brings an alert to its front, the open alerts
    are stacked on the X server itself in the framework's order, the one
    entered last on top, and every window they block under them; and an alert lets
    the other open alerts take their own input, so that one that shows
    beside the front one (a window manager may place them apart) answers
    too. The windows behind the alerts stay blocked.
*/
class BrolixAlertWindow : public juce::AlertWindow
{
public:
    /** The buttons as the framework's own alert boxes have them: with one
        button it answers Return and Escape; with two, the first Return and
        the second Escape; with three, the third Escape; with more than one,
        each also its initial letter where the first two differ.
    */
    BrolixAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                       const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType,
                       int numButtons, juce::Component* associatedComponent);

    /** Goes on the screen when first shown, at its size and place. */
    void visibilityChanged() override;
    bool canModalEventBeSentToComponent (const juce::Component* target) override;
    void broughtToFront() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrolixAlertWindow)
};
