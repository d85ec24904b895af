// Message thread only.
#include "ui/look/BrolixAlertWindow.h"

#include <vector>

namespace
{
    /** Chained from the framework's front alert down, each X11 peer's toBehind
        lays the next alert directly under the one before, which is the
        framework's own order; the front one keeps its place on the screen,
        above every other alert. */
    void stackOpenAlertsAsTheFrameworkDoes()
    {
        std::vector<juce::ComponentPeer*> frontToBack;
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<BrolixAlertWindow*> (desktop.getComponent (i)); alert != nullptr)
                if (auto* peer = alert->getPeer(); peer != nullptr && alert->isVisible())
                    frontToBack.push_back (peer);
        for (size_t i = 1; i < frontToBack.size(); ++i)
            frontToBack[i - 1]->toBehind (frontToBack[i]);
    }
}

BrolixAlertWindow::BrolixAlertWindow (const juce::String& title, const juce::String& message,
                                      const juce::String& button1, const juce::String& button2,
                                      const juce::String& button3, juce::MessageBoxIconType iconType, int numButtons,
                                      juce::Component* associatedComponent)
    : juce::AlertWindow (title, message, iconType, associatedComponent)
{
    // A window manager may hold a new window back behind the one that has the
    // focus (the main window): an alert stays in front of the windows it blocks.
    setAlwaysOnTop (true);

    using juce::KeyPress;
    if (numButtons == 1)
    {
        addButton (button1, 0, KeyPress (KeyPress::escapeKey), KeyPress (KeyPress::returnKey));
        return;
    }

    const KeyPress button1ShortCut ((int) juce::CharacterFunctions::toLowerCase (button1[0]), 0, 0);
    KeyPress button2ShortCut ((int) juce::CharacterFunctions::toLowerCase (button2[0]), 0, 0);
    if (button1ShortCut == button2ShortCut)
        button2ShortCut = KeyPress();

    if (numButtons == 2)
    {
        addButton (button1, 1, KeyPress (KeyPress::returnKey), button1ShortCut);
        addButton (button2, 0, KeyPress (KeyPress::escapeKey), button2ShortCut);
    }
    else if (numButtons == 3)
    {
        addButton (button1, 1, button1ShortCut);
        addButton (button2, 2, button2ShortCut);
        addButton (button3, 0, KeyPress (KeyPress::escapeKey));
    }
}

bool BrolixAlertWindow::canModalEventBeSentToComponent (const juce::Component* target)
{
    return target != nullptr && dynamic_cast<const BrolixAlertWindow*> (target->getTopLevelComponent()) != nullptr;
}

void BrolixAlertWindow::broughtToFront()
{
    juce::AlertWindow::broughtToFront();
    // After the framework's own restacking of this event, which follows this call.
    juce::MessageManager::callAsync ([] { stackOpenAlertsAsTheFrameworkDoes(); });
}
