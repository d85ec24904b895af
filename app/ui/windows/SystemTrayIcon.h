#pragma once
// Message thread only.

#include <juce_gui_extra/juce_gui_extra.h>

/** Whether the desktop has a system tray that can take an icon: on X11, a
    client owns the tray selection of the default screen. False without a
    display.
*/
bool desktopHasSystemTray();

/** The icon in the desktop's system tray: a left click brings the main window
    back; a right click opens "Maximize", "Hide to tray", "Quit". Where the
    desktop has no tray the icon is simply absent (no window of its own).
*/
class SystemTrayIcon : public juce::SystemTrayIconComponent,
                       private juce::Timer
{
public:
    static const char* const tooltip;

    /** owner is the main component; the main window is its parent. */
    explicit SystemTrayIcon (juce::Component& owner);
    /** As above, with the tray's presence given (tests). */
    SystemTrayIcon (juce::Component& owner, bool trayPresent);
    ~SystemTrayIcon() override;

    bool isShownInTray() const noexcept { return shownInTray; }
    /** A right press waits 50 ms for its menu; a further press restarts the wait. */
    bool isMenuPending() const { return isTimerRunning(); }

    void mouseDown (const juce::MouseEvent&) override;

    void onMaximize();
    void onHideToTray();
    void onQuit();

    /** The right-click menu, as shown. */
    juce::PopupMenu makeMenu();

    /** The 50 ms timer's tick (public so that tests need not wait). */
    void timerCallback() override;

private:
    juce::Component* getMainWindow() const;

    juce::Component& owner;
    bool shownInTray = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemTrayIcon)
};
