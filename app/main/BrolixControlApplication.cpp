// Message thread.
#include "BrolixControlApplication.h"

#include "ui/main/MainComponent.h"

BrolixControlApplication::~BrolixControlApplication() { mainWindow.reset(); }

void BrolixControlApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow> (getApplicationName(), std::make_unique<MainComponent>(), [] {
        if (auto* application = juce::JUCEApplication::getInstance())
            application->systemRequestedQuit();
    });
}

void BrolixControlApplication::shutdown()
{
    // Deleting the window deletes the main component, which stops the event-loop thread.
    mainWindow.reset();
}
