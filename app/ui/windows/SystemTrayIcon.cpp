// Message thread only.
#include "SystemTrayIcon.h"

#include "BinaryData.h"

#include <dlfcn.h>

// Puts an icon in the desktop's system tray, if there is one, from which the main window can be
// shown or hidden and the application quit. createIfTrayPresent first asks the X server for a tray
// and returns null without one. A left press shows the window at once; a right press starts a
// short timer whose callback opens the menu. The menu's actions call the same handlers, which look
// the window up afresh through the owner's parent.
const char* const SystemTrayIcon::tooltip = "Tarrow Audio Brolix Control";
const char* const SystemTrayIcon::noTrayLogText = ": The desktop has no system tray: running without a tray icon.";

namespace
{
    constexpr int menuDelayMs = 50;

    // Xlib is loaded the way the framework loads it, so the application needs
    // no link-time dependency on it; a missing library means no tray.
    struct Xlib
    {
        using Display = void;
        using OpenDisplay = Display* (*) (const char*);
        using CloseDisplay = int (*) (Display*);
        using DefaultScreen = int (*) (Display*);
        using InternAtom = unsigned long (*) (Display*, const char*, int);
        using GetSelectionOwner = unsigned long (*) (Display*, unsigned long);

        Xlib()
        {
            // If loading fails, the early return leaves the function pointers at their null
            // defaults, which usable() reports as false.
            library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
            if (library == nullptr)
                return;
            openDisplay = (OpenDisplay) dlsym (library, "XOpenDisplay");
            closeDisplay = (CloseDisplay) dlsym (library, "XCloseDisplay");
            defaultScreen = (DefaultScreen) dlsym (library, "XDefaultScreen");
            internAtom = (InternAtom) dlsym (library, "XInternAtom");
            getSelectionOwner = (GetSelectionOwner) dlsym (library, "XGetSelectionOwner");
        }

        ~Xlib()
        {
            // The function pointers are invalid once the library is closed, so a display opened
            // through them has to be closed before this object goes.
            if (library != nullptr)
                dlclose (library);
        }

        bool usable() const
        {
            // dlsym returns null for a missing symbol, and a single one missing rules out the
            // whole set.
            return openDisplay != nullptr && closeDisplay != nullptr && defaultScreen != nullptr
                   && internAtom != nullptr && getSelectionOwner != nullptr;
        }

        void* library = nullptr;
        OpenDisplay openDisplay = nullptr;
        CloseDisplay closeDisplay = nullptr;
        DefaultScreen defaultScreen = nullptr;
        InternAtom internAtom = nullptr;
        GetSelectionOwner getSelectionOwner = nullptr;
    };

    juce::Image trayImage()
    {
        return juce::ImageFileFormat::loadFrom (BinaryData::tray_icon_png, (size_t) BinaryData::tray_icon_pngSize);
    }
}

// Looks for an owner of the tray selection on the default screen. Each step that fails counts as
// having no tray.
bool desktopHasSystemTray()
{
    // Without DISPLAY there is no X server to ask, so the library is not even loaded.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;

    const Xlib x;
    if (! x.usable())
        return false;

    auto* display = x.openDisplay (nullptr);
    if (display == nullptr)
        return false;

    // Each screen has its own tray selection; for screen 0 the name is "_NET_SYSTEM_TRAY_S0".
    const auto selection = "_NET_SYSTEM_TRAY_S" + juce::String (x.defaultScreen (display));
    // Only if it exists: an atom nobody created has no owner either.
    const auto atom = x.internAtom (display, selection.toRawUTF8(), 1);
    // An atom of 0 means the name does not exist, and it must be ruled out first because it is not
    // valid in the owner query. An owner of 0 means no window holds the selection.
    const bool owned = atom != 0 && x.getSelectionOwner (display, atom) != 0;
    // The answer is already stored, as the query needs the open connection. The earlier returns
    // all happen before a display is open.
    x.closeDisplay (display);
    return owned;
}

std::unique_ptr<SystemTrayIcon> SystemTrayIcon::createIfTrayPresent (juce::Component& ownerToUse)
{
    if (! desktopHasSystemTray())
        return nullptr;
    return std::make_unique<SystemTrayIcon> (ownerToUse);
}

SystemTrayIcon::SystemTrayIcon (juce::Component& ownerToUse) : owner (ownerToUse)
{
    // An image that does not decode leaves the icon out, as the framework does.
    const auto image = trayImage();
    setIconImage (image, image);
    setIconTooltip (tooltip);
    // Stays false when the image did not decode.
    shownInTray = image.isValid();
}

SystemTrayIcon::~SystemTrayIcon() { stopTimer(); }

// Null while the owner has no parent, so callers test the result.
juce::Component* SystemTrayIcon::getMainWindow() const { return owner.getParentComponent(); }

// The left button is tested first, so it wins when both are down. Another right press within the
// 50 ms restarts the wait.
void SystemTrayIcon::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isLeftButtonDown())
        onMaximize();
    else if (event.mods.isRightButtonDown())
        startTimer (menuDelayMs);
}

void SystemTrayIcon::onMaximize()
{
    if (auto* window = getMainWindow())
    {
        window->setVisible (true);
        window->toFront (true);
    }
}

void SystemTrayIcon::onHideToTray()
{
    if (auto* window = getMainWindow())
        window->setVisible (false);
}

void SystemTrayIcon::onQuit()
{
    // Asks the application to quit rather than ending it here, which leaves the decision to its
    // own systemRequestedQuit.
    if (auto* application = juce::JUCEApplication::getInstance())
        application->systemRequestedQuit();
}

juce::PopupMenu SystemTrayIcon::makeMenu (std::function<void()> maximize, std::function<void()> hideToTray,
                                          std::function<void()> quit)
{
    juce::PopupMenu menu;
    menu.addItem ("Maximize", std::move (maximize));
    menu.addItem ("Hide to tray", std::move (hideToTray));
    menu.addItem ("Quit", std::move (quit));
    return menu;
}

void SystemTrayIcon::timerCallback()
{
    // A juce::Timer repeats until stopped; without this the menu would be opened again every 50
    // ms.
    stopTimer();
    // The menu outlives this call; its actions must not outlive the icon.
    juce::Component::SafePointer<SystemTrayIcon> icon (this);
    // Each action holds its own copy of the SafePointer, which becomes null when the icon is
    // deleted, so a late choice does nothing.
    makeMenu (
        [icon] {
            if (icon != nullptr)
                icon->onMaximize();
        },
        [icon] {
            if (icon != nullptr)
                icon->onHideToTray();
        },
        [icon] {
            if (icon != nullptr)
                icon->onQuit();
        })
        .showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}
