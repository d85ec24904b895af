// Message thread.
#include "BrolixControlApplication.h"

#include "ui/main/MainComponent.h"

BrolixControlApplication::~BrolixControlApplication()
{
    // The dispatcher looks at the window's frames: it goes first.
    queuedXEvents.reset();
    mainWindow.reset();
}

void BrolixControlApplication::initialise (const juce::String&)
{
    // Without it a click, a key or the close that arrives during one of JUCE's
    // own round trips to the X server can wait unhandled on an idle window.
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    queuedXEvents = std::make_unique<QueuedXEventsDispatcher> (*mainWindow);
}

void BrolixControlApplication::shutdown()
{
    // Deleting the window deletes the main component, which stops the event-loop thread.
    queuedXEvents.reset();
    mainWindow.reset();
}

BrolixControlApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (
        name,
        juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setContentOwned (new MainComponent(), true);
    setResizable (false, false);
    // The keyboard is its content's: given back to the window (an alert closed,
    // the person came back from another program), it stays with the field or
    // control that had it, or goes to the content's commands, never to the
    // window itself, where no key reaches anything.
    setWantsKeyboardFocus (false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    // The shortcuts are the main component's key listener: it takes the keyboard.
    if (auto* content = getContentComponent())
        content->grabKeyboardFocus();
}

void BrolixControlApplication::MainWindow::closeButtonPressed()
{
    if (auto* application = juce::JUCEApplication::getInstance())
        application->systemRequestedQuit();
}
