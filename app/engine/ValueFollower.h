// Event-loop thread. The set-parameter values under way to their devices.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/ChannelRenamer.h"
#include "engine/VeloControl.h"

/** Follows each value the loop sends for a request flag until its device
    takes it. A device that answers with another value (it refused or clamped
    the one sent), one that does not answer, or one the service no longer
    knows, is tried again within the retry limit that renames use (a device
    back within it gets the value); whatever ends a value other than its
    device taking it, the activity log gets one line naming the device, the
    control and the value, and the window shows the devices' own values again.
    Where the record cannot tell what the device holds (no answer came) the
    device's state is asked for.
*/
class ValueFollower : public VeloControl::SentValueWatcher
{
public:
    using Clock = std::chrono::steady_clock;
    using Milliseconds = std::chrono::milliseconds;

    /** How long a value may take from the moment the loop sent it first. */
    static constexpr Milliseconds retryLimit = ChannelRenamer::retryLimit;
    /** How long a sent value waits for its answer before it goes out again. */
    static constexpr Milliseconds answerWait = ChannelRenamer::answerWait;

    explicit ValueFollower (VeloControl& engine);
    ~ValueFollower() override;

    ValueFollower (const ValueFollower&) = delete;
    ValueFollower& operator= (const ValueFollower&) = delete;

    /** A set-parameter message just handed to the engine, with the result of sending it. */
    void sent (const std::string& device, uint8_t id, uint8_t value, kit_error result, Clock::time_point now);

    /** Sends again what is due and ends what ran out of time. */
    void service (Clock::time_point now);

    /** When service has something to do next; none while nothing is followed. */
    std::optional<Clock::time_point> nextDue() const;

    void valueAnswered (const std::string& device, uint8_t id, uint16_t kind, uint8_t value) override;
    void messageDelivered (ctlmon_client_request* request, kit_error result) override;

private:
    struct Earlier
    {
        ctlmon_client_request* request = nullptr;
        uint8_t value = 0;
    };

    struct Followed
    {
        std::string device;
        uint8_t id = 0;
        uint8_t value = 0;
        Clock::time_point since;
        Clock::time_point sentAt;
        ctlmon_client_request* request = nullptr; // the service's answer is awaited
        kit_error undelivered = KIT_SUCCESS;      // the last try did not reach the device
        // Values of the same control sent before this one and still on their
        // way: their answers come first and say nothing of this one.
        std::vector<Earlier> earlier;
    };

    void resend (Followed& value, Clock::time_point now);
    void report (const Followed& value, const std::string& reason);

    VeloControl& engine;
    std::vector<Followed> followed;
};
