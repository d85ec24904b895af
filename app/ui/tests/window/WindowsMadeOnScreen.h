#pragma once
// Any thread that owns the connection: what the X server reports of the
// windows made on the screen, on a connection of the test's own.

#include <X11/Xlib.h>

#include <map>
#include <ostream>
#include <vector>

/** Each window made on the screen (a child of the root) and every size and
    place it was given before it showed: made at, then each change. A window
    given several in turn asks a window manager for each, and one busy with
    them may report an early one after the last, which the framework then
    takes as the window's place.
*/
class WindowsMadeOnScreen
{
public:
    struct Geometry
    {
        int x = 0, y = 0, width = 0, height = 0;

        bool operator== (const Geometry& other) const
        {
            return x == other.x && y == other.y && width == other.width && height == other.height;
        }

        friend std::ostream& operator<< (std::ostream& out, const Geometry& g)
        {
            return out << g.width << "x" << g.height << " at " << g.x << "," << g.y;
        }
    };

    /** Starts listening: only windows made from now on are known. */
    explicit WindowsMadeOnScreen (Display* connection) : display (connection)
    {
        XSelectInput (display, DefaultRootWindow (display), SubstructureNotifyMask);
        XSync (display, False);
    }

    /** Reads what the X server has reported so far. */
    void read()
    {
        for (XEvent event {}; XPending (display) > 0;)
        {
            XNextEvent (display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow (display))
                made[event.xcreatewindow.window].given.push_back ({ event.xcreatewindow.x,
                                                                    event.xcreatewindow.y,
                                                                    event.xcreatewindow.width,
                                                                    event.xcreatewindow.height });
            else if (event.type == ConfigureNotify && made.count (event.xconfigure.window) != 0
                     && ! made[event.xconfigure.window].shown)
                made[event.xconfigure.window].given.push_back (
                    { event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height });
            else if (event.type == MapNotify && made.count (event.xmap.window) != 0)
                made[event.xmap.window].shown = true;
            else if (event.type == ReparentNotify && made.count (event.xreparent.window) != 0)
                made[event.xreparent.window].shown = true; // a window manager frames it to show it
            else if (event.type == DestroyNotify)
                made.erase (event.xdestroywindow.window);
        }
    }

    /** The windows made and not yet destroyed. */
    std::vector<Window> windows() const
    {
        std::vector<Window> all;
        for (const auto& entry : made)
            all.push_back (entry.first);
        return all;
    }

    /** The geometries the window was given after it was made and before it
        showed (the framework makes every window 1x1 in the corner first).
    */
    std::vector<Geometry> givenBeforeShown (Window window) const
    {
        const auto found = made.find (window);
        if (found == made.end() || found->second.given.empty())
            return {};
        return { found->second.given.begin() + 1, found->second.given.end() };
    }

private:
    struct MadeWindow
    {
        std::vector<Geometry> given;
        bool shown = false;
    };

    Display* display;
    std::map<Window, MadeWindow> made;
};
