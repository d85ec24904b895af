// Message thread: the application object and its borderless main window.
#pragma once

#include "ui/main/QueuedXEventsDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class BrolixControlApplication : public juce::JUCEApplication
{
public:
    BrolixControlApplication() = default;
    ~BrolixControlApplication() override;

    const juce::String getApplicationName() override { return "BrolixControl"; }
    const juce::String getApplicationVersion() override { return "1.1.5"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    /** The command line is not used. */
    void initialise (const juce::String&) override;
    void shutdown() override;
    void systemRequestedQuit() override { quit(); }

    /** No native title bar: the main component draws its own strip, with the
        close and minimise buttons, and drags the window by it.
    */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        /** Asks the application to quit; the window is deleted in shutdown. */
        void closeButtonPressed() override;
        /** No frame either: the window is exactly the main component's size. */
        juce::BorderSize<int> getBorderThickness() override { return {}; }

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<QueuedXEventsDispatcher> queuedXEvents;
};
