#pragma once
// Message thread: a person's pointer and keyboard on the test's own X server
// (XTest), so a click reaches what hit-testing finds under it and a key what
// holds the keyboard focus, as they would for a person. The X headers stay in
// XInput.cpp: their macros (KeyPress, DeviceMode, ...) clash with JUCE's and
// the engine's names.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

struct _XDisplay;

class XInput
{
public:
    using Key = unsigned long; // an X key symbol

    // The key symbols of X's keysymdef.h that the tests press by name.
    static constexpr Key returnKey = 0xff0d, escapeKey = 0xff1b, shiftKey = 0xffe1, tabKey = 0xff09;

    XInput();
    ~XInput();

    XInput (const XInput&) = delete;
    XInput& operator= (const XInput&) = delete;

    /** Whether the server is there and takes XTest input. */
    ::testing::AssertionResult ready() const;

    /** Whether the X server itself shows the window (mapped and viewable). */
    bool isViewable (juce::Component& window) const;

    /** Whether the X server shows the window at the point above every other
        (so a click there reaches it), a window manager's frame included. */
    bool showsOnTop (juce::Component& window, juce::Point<int> point) const;

    /** Whether the window is where the framework has it on the screen, in the
        frame of the window manager if one runs (which places the window after
        it shows, and tells the framework later). */
    bool isWhereItSeemsTo (juce::Component& window) const;

    /** The component's centre where the X server shows its window, which a
        window manager may have moved before telling the framework; the
        framework's place when the window is not on the server. */
    juce::Point<int> shownCentreOf (juce::Component& component) const;

    /** Whether a window manager runs on the server. */
    bool windowManagerRuns() const;

    /** Presses and releases the first button at a point of the screen, once or several times in a row. */
    void clickAt (juce::Point<int> point, int clicks = 1);

    /** Moves the pointer to the point and presses the first button there, holding it down. */
    void pressAt (juce::Point<int> point);

    /** Moves the pointer to the point, as a hand does: with a button held down, it drags. */
    void moveTo (juce::Point<int> point);

    /** Lets the first button go, wherever the pointer is. */
    void release();

    /** The same at the component's centre. */
    void clickCentreOf (juce::Component& component, int clicks = 1)
    {
        clickAt (component.getScreenBounds().getCentre(), clicks);
    }

    /** A key pressed and released, with the given keys held around it. */
    void pressKey (Key key, std::initializer_list<Key> held = {});

    /** Letters (capitals with Shift), digits, '-', '.' and spaces, as a person types them. */
    void type (const std::string& text);

    /** Opens a window of another program on the screen and gives it the
        keyboard, as that program does when a person clicks it. */
    void focusAnotherProgram (juce::Rectangle<int> area);

    /** How many keys the other program's window received so far. */
    int keysAtTheOtherProgram();

private:
    _XDisplay* display = nullptr;
    unsigned long otherProgram = 0; // its X window, once opened
    int otherProgramKeys = 0;
};
