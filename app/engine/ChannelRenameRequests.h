// Thread: both. The window adds renames, the event-loop thread takes them
// after consuming the channel's request flag.
#pragma once

#include <algorithm>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

/** One rename as the person typed it: the device it was typed for travels
    with it, so it reaches that device whatever is selected by the time it goes.
*/
struct ChannelRename
{
    std::string device;
    int channel = 0; // from 0
    std::string name;
};

/** The renames not yet taken by the loop. A later rename of the same channel
    of the same device replaces the earlier one; renames of other devices wait
    beside it.
*/
class ChannelRenameRequests
{
public:
    void add (ChannelRename rename)
    {
        std::lock_guard<std::mutex> hold (lock);
        const auto same = std::find_if (waiting.begin(), waiting.end(), [&rename] (const ChannelRename& r) {
            return r.device == rename.device && r.channel == rename.channel;
        });
        if (same != waiting.end())
            *same = std::move (rename);
        else
            waiting.push_back (std::move (rename));
    }

    /** The renames of one channel, oldest first; they are no longer held here. */
    std::vector<ChannelRename> take (int channel)
    {
        std::lock_guard<std::mutex> hold (lock);
        std::vector<ChannelRename> taken;
        const auto rest = std::stable_partition (
            waiting.begin(), waiting.end(), [channel] (const ChannelRename& r) { return r.channel != channel; });
        std::move (rest, waiting.end(), std::back_inserter (taken));
        waiting.erase (rest, waiting.end());
        return taken;
    }

private:
    std::mutex lock;
    std::vector<ChannelRename> waiting;
};
