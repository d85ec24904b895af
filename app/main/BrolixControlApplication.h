// Message thread: the application object, owning the main window.
#pragma once

#include "ui/main/MainWindow.h"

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
    // The callback handed to the main window ends here too; it quits at once, with nothing asked
    // first.
    void systemRequestedQuit() override { quit(); }

    // Null before initialise and after shutdown. The application keeps ownership, so the pointer
    // must not be deleted or kept past shutdown.
    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    std::unique_ptr<MainWindow> mainWindow;
};
