// Message thread only. The X headers and the framework's window-system class
// must be switched on before its GUI header is first read, so it comes first.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/look/WindowStacking.h"

namespace
{
    /** The root's child that holds the window: itself, or the frame a window manager put around it. */
    ::Window topLevelOf (::Display* display, ::Window window)
    {
        auto* x11 = juce::X11Symbols::getInstance();
        // Climbs one parent at a time. The limit bounds the number of server queries, and running
        // out gives 0, as a failed query does.
        for (int depth = 0; depth < 16; ++depth)
        {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (x11->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return 0;
            // Xlib allocates the child list, so it must be freed although only the parent is
            // wanted.
            if (children != nullptr)
                x11->xFree (children);
            if (parent == root || parent == 0)
                return window;
            window = parent;
        }
        return 0;
    }
}

void WindowStacking::stackOnScreen (const std::vector<juce::ComponentPeer*>& frontToBack)
{
    // Asking without creating avoids opening a display connection just to find that there is
    // nothing to stack.
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (frontToBack.empty() || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;
    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    std::vector<::Window> stack;
    // A window whose top level cannot be found is left out, and the others keep their order.
    for (auto* peer : frontToBack)
        if (const auto window = topLevelOf (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle()))
            stack.push_back (window);
    if (stack.size() < 2)
        return;
    // X restacks only windows with the same parent, which is why each was first traced to a child
    // of the root.
    x11->xRestackWindows (display, stack.data(), (int) stack.size());
    // Sends the request now instead of leaving it in Xlib's output buffer.
    x11->xFlush (display);
}

bool WindowStacking::keyboardWithAnotherProgram()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return false;
    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    ::Window focused = 0;
    int revert = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x11->xGetInputFocus (display, &focused, &revert);
    }
    // None, PointerRoot and the root window mean that no particular window holds the keyboard.
    if (focused == None || focused == PointerRoot || focused == x11->xDefaultRootWindow (display))
        return false;
    // The X focus belongs to some window; if one of our peers reports focus, it is ours.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            return false;
    return true;
}
