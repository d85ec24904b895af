// Message thread.
#include "ui/main/MainWindow.h"

MainWindow::MainWindow (const juce::String& name, std::unique_ptr<juce::Component> content,
                        std::function<void()> onCloseToCall)
    : juce::DocumentWindow (
        name,
        juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::allButtons,
        // Off the desktop until sized and placed: a window made there at its
        // smallest and then sized and centred asks a window manager for each
        // geometry in turn, and one busy with them may report the first after
        // the last, which the framework then takes, and asks for again, as the
        // window's place: a small square in the screen's corner.
        false),
      onClose (std::move (onCloseToCall))
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    auto* shown = content.get();
    setContentOwned (content.release(), true);
    setResizable (false, false);
    // The keyboard is its content's: given back to the window (an alert closed,
    // the person came back from another program), it stays with the field or
    // control that had it, or goes to the content's commands, never to the
    // window itself, where no key reaches anything.
    setWantsKeyboardFocus (false);
    centreWithSize (getWidth(), getHeight());
    addToDesktop();
    setVisible (true);
    // The shortcuts are the main component's key listener: it takes the keyboard.
    shown->grabKeyboardFocus();
    // Without it a click, a key or the close that arrives during one of the
    // framework's own round trips to the X server can wait unhandled on an
    // idle window.
    queuedXEvents = std::make_unique<QueuedXEventsDispatcher> (*this);
}

void MainWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
