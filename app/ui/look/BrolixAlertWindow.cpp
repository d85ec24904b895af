// Message thread only.
#include "ui/look/BrolixAlertWindow.h"

#include "ui/look/WindowStacking.h"

#include <algorithm>
#include <vector>

namespace
{
    void addShownPeerOf (juce::Component* component, std::vector<juce::ComponentPeer*>& peers)
    {
        if (component == nullptr || ! component->isShowing())
            return;
        if (auto* peer = component->getPeer();
            peer != nullptr && std::find (peers.begin(), peers.end(), peer) == peers.end())
            peers.push_back (peer);
    }

    /** The windows of the modal components in the framework's modal order:
        the open alerts, the one entered last (holding the keyboard) on top,
        and under them the main window when a name's or a value's editor in it
        is open (modal itself, under the alerts). */
    void stackOpenAlertsAsTheFrameworkDoes()
    {
        std::vector<juce::ComponentPeer*> frontToBack;
        for (int i = 0; i < juce::Component::getNumCurrentlyModalComponents(); ++i)
            addShownPeerOf (juce::Component::getCurrentlyModalComponent (i), frontToBack);
        if (frontToBack.empty() || dynamic_cast<BrolixAlertWindow*> (&frontToBack.front()->getComponent()) == nullptr)
            return;
        WindowStacking::stackOnScreen (frontToBack);
    }
}

BrolixAlertWindow::BrolixAlertWindow (const juce::String& title, const juce::String& message,
                                      const juce::String& button1, const juce::String& button2,
                                      const juce::String& button3, juce::MessageBoxIconType iconType, int numButtons,
                                      juce::Component* associatedComponent)
    : juce::AlertWindow (title, message, iconType, associatedComponent)
{
    // Off the screen until shown: the framework puts an alert there as it is
    // made, then sizes and centres it for its message and again for each
    // button, each a geometry asked of a window manager, which may report an
    // early one after the last. The framework then takes that one as the
    // alert's place, and a click aimed at its button lands beside it.
    removeFromDesktop();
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

void BrolixAlertWindow::visibilityChanged()
{
    // Shown: it goes on the screen laid out, in one step.
    if (isVisible() && ! isOnDesktop())
        juce::TopLevelWindow::addToDesktop();
    juce::AlertWindow::visibilityChanged();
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
