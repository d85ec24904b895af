#pragma once
// Message thread only.

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

/** Whether the desktop has a system tray that can take an icon: on X11, a
    client owns the tray selection of the default screen. False without a
    display.
*/
bool desktopHasSystemTray();

/** The icon in the desktop's system tray: a left click brings the main window
    back; a right click opens "Maximize", "Hide to tray", "Quit". The
    framework's component puts a window on the desktop as soon as it is built
    (on a bare X server that ends the process with an X error), so one is made
    only where the desktop has a tray: see createIfTrayPresent.
*/
class SystemTrayIcon : public juce::SystemTrayIconComponent, private juce::Timer
{
public:
    static const char* const tooltip;
    /** What the activity log says where the desktop has no tray. */
    static const char* const noTrayLogText;

    /** The icon where the desktop has a tray; else none. */
    static std::unique_ptr<SystemTrayIcon> createIfTrayPresent (juce::Component& owner);

    /** owner is the main component; the main window is its parent. Only where
        the desktop has a tray. */
    explicit SystemTrayIcon (juce::Component& owner);
    ~SystemTrayIcon() override;

    bool isShownInTray() const noexcept { return shownInTray; }
    /** A right press waits 50 ms for its menu; a further press restarts the wait. */
    bool isMenuPending() const { return isTimerRunning(); }

    void mouseDown (const juce::MouseEvent&) override;

    void onMaximize();
    void onHideToTray();
    void onQuit();

    /** The right-click menu, as shown: each item runs the action given for it. */
    static juce::PopupMenu makeMenu (std::function<void()> maximize, std::function<void()> hideToTray,
                                     std::function<void()> quit);

    /** The 50 ms timer's tick (public so that tests need not wait). */
    void timerCallback() override;

private:
    juce::Component* getMainWindow() const;

    juce::Component& owner;
    bool shownInTray = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemTrayIcon)
};
