// Event-loop thread. The set-parameter values under way to their devices.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/ChannelRenamer.h"
#include "engine/VeloControl.h"

/** Follows the newest value the loop sent for each control (a device and a
    parameter id) until its device takes it, and tells the activity log, in
    one line naming the device, the control and the value, of each one that
    ends otherwise; the window then shows that device's own values again.

    A device's answer carries no sequence number, only the value it holds, so
    an answer is matched to what was sent by that value:
    - it holds the newest value: the device took it, and the follow ends;
    - it holds a value sent earlier for the same control (a first send or a
      resend, within that try's retry limit): it answers that try — late,
      repeated or out of order — and says nothing of the newest value;
    - it holds a value never sent (refused, or clamped to another value) while
      no earlier try of another value is still owed an answer: the device did
      not take the newest value, and the follow ends at once;
    - the same while an earlier try is still owed an answer (a value clamped
      during a fast drag may be the answer to either): it cannot be told, and
      the newest value is followed on to its end.
    A try is owed an answer until one holding its value came (or a refusal
    told at once, for the newest value's tries), its message did not reach
    the device, or its retry limit passed.

    The newest value goes out again each answer wait within the retry limit
    that renames use, and at once when the service's devices change after a
    try that did not reach its device (it may be back). At the limit, unless
    the last try did not reach the device, the device's state is asked for and
    decides: no line when it holds the value (a device back just before the
    limit answers that try first, or its answers were lost), otherwise one
    telling what it holds; with no answer to that either, the line says the
    device did not answer. A late answer that leaves the record with an
    earlier value after the newest was taken has the state asked for too.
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
    void serviceChanged() override;
    void stateAnswered (const std::string& device, const uint8_t* body, size_t length) override;

private:
    /** One message sent for a control: a value's first send or a resend. */
    struct Try
    {
        std::string device;
        uint8_t id = 0;
        uint8_t value = 0;
        Clock::time_point sentAt;
        ctlmon_client_request* request = nullptr; // the service's answer is awaited
        bool reached = true;                      // false once the service said it did not reach the device
        bool answered = false;                    // an answer holding its value came
    };

    struct Followed
    {
        std::string device;
        uint8_t id = 0;
        uint8_t value = 0;
        Clock::time_point since;
        Clock::time_point sentAt;
        ctlmon_client_request* request = nullptr;    // the service's answer is awaited
        kit_error undelivered = KIT_SUCCESS;         // the last try did not reach the device
        bool sendNow = false;                        // the service's devices changed after a try that missed it
        std::optional<Clock::time_point> stateAsked; // past its end: the device's state decides
    };

    /** A control's newest value the device took; its earlier tries may still be answered. */
    struct Taken
    {
        std::string device;
        uint8_t id = 0;
        uint8_t value = 0;
        bool readAgain = false; // a late answer left the record with an earlier value
    };

    void forgetOldTries (Clock::time_point now);
    void addTry (const std::string& device, uint8_t id, uint8_t value, kit_error result, Clock::time_point now);
    void resend (Followed& value, Clock::time_point now);
    static Clock::time_point resendDue (const Followed& value);
    static Clock::time_point endOf (const Followed& value);
    /** True when its end is told: it leaves the follow then. */
    bool end (Followed& value, Clock::time_point now);
    bool wasSent (const std::string& device, uint8_t id, uint8_t value) const;
    bool earlierTryOwed (const Followed& value) const;
    /** True when a device that reports `held` holds what was sent. */
    template <typename Sent>
    static bool holds (const Sent& value, uint8_t held);
    void lateAnswer (const std::string& device, uint8_t id, uint8_t value);
    void report (const Followed& value, const std::string& reason);

    VeloControl& engine;
    std::vector<Followed> followed;
    std::vector<Try> tries; // every try still within its retry limit
    std::vector<Taken> taken;
};
