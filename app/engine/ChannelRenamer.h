// Event-loop thread. The renames of transmit channels under way.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "engine/ChannelRenameRequests.h"
#include "engine/VeloControl.h"

/** Takes each rename to the device it was typed for and follows it to its
    end: the device's answer, its refusal, or the retry limit. A routing link
    that is not active is opened again and the rename tried again; a rename
    the device does not answer is sent again on a fresh link. Whatever ends a
    rename other than success, the activity log gets one line naming the
    device and the reason, and the window shows the device's own names again.
*/
class ChannelRenamer
{
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    /** How long a rename may take from the moment the loop took it. */
    static constexpr Milliseconds retryLimit { 5000 };
    /** How long a sent rename waits for its answer before it goes out again on a fresh link. */
    static constexpr Milliseconds answerWait { 1000 };
    /** How often a link that is not active is opened again for a waiting rename. */
    static constexpr Milliseconds reopenSpacing { 1000 };
    /** The pace at which waiting renames are looked at. */
    static constexpr Milliseconds retryInterval { 100 };

    explicit ChannelRenamer (VeloControl& engine);

    ChannelRenamer (const ChannelRenamer&) = delete;
    ChannelRenamer& operator= (const ChannelRenamer&) = delete;

    /** A new rename; it replaces one of the same channel of the same device still under way.
        One that names no device is refused at once, with one log line.
    */
    void add (ChannelRename rename, Clock::time_point now);

    /** Sends what can go, takes the answers that came and ends what ran out of time. */
    void service (Clock::time_point now);

    bool waiting() const noexcept { return ! pending.empty(); }

private:
    struct Pending
    {
        ChannelRename rename;
        Clock::time_point since;
        dr_request* request = nullptr; // sent, its answer awaited
        Clock::time_point sentAt {};
        Clock::time_point lastReopen {};
        kit_error lastResult = KIT_SUCCESS;
        bool unanswered = false; // sent at least once without an answer
    };

    /** True when the rename has ended (succeeded or reported). */
    bool serviceOne (Pending& rename, Clock::time_point now);
    bool trySend (Pending& rename, Clock::time_point now);
    /** Opens the device's routing link again (a ping on a fresh link). */
    void reopen (Pending& rename);
    void report (const ChannelRename& rename, const std::string& reason);

    VeloControl& engine;
    std::vector<Pending> pending;
};
