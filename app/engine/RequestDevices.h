// Thread: both. The window records a device beside a flag before it raises
// it; the event-loop thread takes it after consuming the flag.
#pragma once

#include <array>
#include <mutex>
#include <string>

#include "engine/RequestFlags.h"

/** The device a request was made for: the loop sends it there, whatever is
    selected by then (the person may have picked another device meanwhile, or
    typed a value into a field the window kept open while its device went
    away). A flag raised with no device named here (an empty name) goes to the
    device selected when the loop sends it.
*/
class RequestDevices
{
public:
    /** Names the device of the flag's next request; empty: none. */
    void set (int flag, const std::string& device)
    {
        if (! RequestFlags::isValid (flag))
            return;
        std::lock_guard<std::mutex> hold (lock);
        devices[(size_t) flag] = device;
    }

    /** The device named for the flag's request (empty: none), no longer held here. */
    std::string take (int flag)
    {
        if (! RequestFlags::isValid (flag))
            return {};
        std::lock_guard<std::mutex> hold (lock);
        std::string taken;
        taken.swap (devices[(size_t) flag]);
        return taken;
    }

private:
    std::mutex lock;
    std::array<std::string, RequestFlags::count> devices;
};
