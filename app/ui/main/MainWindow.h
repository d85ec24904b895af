// Message thread: the program's main window, borderless around the main component.
#pragma once

#include "ui/main/QueuedXEventsDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** No native title bar and no frame: the main component draws its own strip,
    with the close and minimise buttons, and drags the window by it.
*/
class MainWindow : public juce::DocumentWindow
{
public:
    /** Takes the content, sizes the window to it and centres it, and only then
        puts it on the desktop, shows it and gives the content the keyboard.
        onClose runs when the person closes the window.
    */
    MainWindow (const juce::String& name, std::unique_ptr<juce::Component> content, std::function<void()> onClose);

    void closeButtonPressed() override;
    /** The window is exactly its content's size. */
    juce::BorderSize<int> getBorderThickness() override { return {}; }

private:
    std::function<void()> onClose;
    // Looks at the window's frames: declared last, so it goes before the window does.
    std::unique_ptr<QueuedXEventsDispatcher> queuedXEvents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
