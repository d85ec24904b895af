// Event-loop thread. The set-parameter values under way to their devices.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "engine/ChannelRenamer.h"
#include "engine/VeloControl.h"

/** Follows the newest value the loop sent for each control (a device and a
    parameter id; the main gain and the mute share an id and are two controls)
    until its device takes it, and tells the activity log, in one line naming
    the device, the control and the value, of each one that ends otherwise;
    the window then shows that device's own values again.

    A device's answer carries no sequence number, only the value it holds, so
    an answer is matched to what was sent by that value:
    - it holds the newest value: the device took it, and the follow ends;
    - it holds the value of an earlier try of the same control still owed an
      answer (a first send or a resend, within that try's retry limit): it
      answers that try — late, repeated or out of order — and says nothing of
      the newest value;
    - it holds a value no try still owed holds (never sent, or sent and
      answered already) while no earlier try of another value is owed an
      answer, and it is a refusal or holds a value never sent: the device did
      not take the newest value (refused, or clamped), and the follow ends at
      once;
    - otherwise it cannot be placed (a clamp during a fast drag may answer
      either value; an accepted answer holding a value sent and answered before
      may be a repeat): the device's state is asked at once, and decides.
    A try is owed an answer until one holding its value came (or a refusal
    told at once, for the newest value's tries), its message did not reach
    the device, or its retry limit passed; its value stays known (sent) for
    twice that limit.

    A full state holding the newest value ends its follow as taken. One that
    does not decides (the device did not take it) only when it was asked and
    no state request to that device sent before the value's latest send can
    still be answered: a state answer is taken to answer the oldest request
    to that device still open (a device answers in turn), and a request stays
    open until then or until twice the retry limit passed. A state sent
    unasked decides nothing against a value.

    Until the device's word on the newest value, an answer to an older value
    of that control, and a state that cannot decide, leave the control's
    field in the record as it is, so the window never shows a value older
    than the newest sent. After the newest value's end, its control's earlier
    tries are still known while their limit runs: their answers leave the
    field too, and one that cannot be placed has the state read.

    The newest value goes out again each answer wait within the retry limit
    that renames use (until the state is asked for it), and at once when the
    service's devices change after a try that did not reach its device (it
    may be back). At the limit, unless the last try did not reach the device,
    the device's state is asked for (if it was not yet) and waited for one
    answer wait more; with no word by then, the line says only that no answer
    came in time.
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
    /** How long a state request may still be answered, at most. */
    static constexpr Milliseconds stateRequestLimit = 2 * retryLimit;
    /** How long a try's value stays known after its retry limit: a device
        answering later than that limit does not have its answer read as a
        value never sent. */
    static constexpr Milliseconds triesKnown = 2 * retryLimit;

    explicit ValueFollower (VeloControl& engine);
    ~ValueFollower() override;

    ValueFollower (const ValueFollower&) = delete;
    ValueFollower& operator= (const ValueFollower&) = delete;

    /** A set-parameter message just handed to the engine, with the result of sending it. */
    void sent (const std::string& device, uint8_t id, uint8_t value, kit_error result, Clock::time_point now);

    /** Sends again what is due, asks the states due and ends what ran out of time. */
    void service (Clock::time_point now);

    /** When service has something to do next; none while nothing is followed. */
    std::optional<Clock::time_point> nextDue() const;

    void valueAnswered (const std::string& device, uint8_t id, uint16_t kind, uint8_t value) override;
    void messageDelivered (ctlmon_client_request* request, kit_error result) override;
    void serviceChanged() override;
    void stateAnswered (const std::string& device, const uint8_t* body, size_t length, bool asked) override;
    void stateRequested (const std::string& device) override;
    std::vector<RecordField> fieldsKept (const std::string& device, const uint8_t* body, size_t length) override;

private:
    /** One message sent for a control: a value's first send or a resend. */
    struct Try
    {
        std::string device;
        uint8_t id = 0;
        bool mute = false;
        uint8_t value = 0;
        Clock::time_point sentAt;
        ctlmon_client_request* request = nullptr; // the service's answer is awaited
        bool reached = true;                      // false once the service said it did not reach the device
        bool answered = false;                    // an answer holding its value came
    };

    /** A control's newest value sent: followed until its end, then kept while its control's tries are known. */
    struct Followed
    {
        std::string device;
        uint8_t id = 0;
        bool mute = false;
        uint8_t value = 0;
        Clock::time_point since;
        Clock::time_point sentAt;
        uint64_t sendOrder = 0;                      // of its latest send
        ctlmon_client_request* request = nullptr;    // the service's answer is awaited
        kit_error undelivered = KIT_SUCCESS;         // the last try did not reach the device
        bool sendNow = false;                        // the service's devices changed after a try that missed it
        bool stateDue = false;                       // an answer could not be placed: the state decides
        std::optional<Clock::time_point> stateAsked; // the state decides; no resend
        bool ended = false;                          // taken or told: only its earlier tries' answers come
    };

    struct StateRequest
    {
        std::string device;
        uint64_t sendOrder = 0;
        Clock::time_point sentAt;
    };

    enum class Placement
    {
        noneSent,    // no value of this control is known: the record takes it
        newest,      // it holds the newest value
        earlierTry,  // it answers an earlier try
        notTaken,    // the newest value was not taken
        unplaced,    // it cannot be told: the state decides
        deviceValue, // after the newest value's end, a value the device came to hold
    };

    static bool isMuteByte (uint8_t id, uint8_t value);
    /** Which of the two controls of the main gain's id an answer is about. */
    bool answersMute (const std::string& device, uint8_t id, uint16_t kind, uint8_t value) const;
    Followed* find (const std::string& device, uint8_t id, bool mute);
    const Followed* find (const std::string& device, uint8_t id, bool mute) const;
    Placement place (const std::string& device, uint8_t id, bool mute, uint16_t kind, uint8_t value) const;
    /** What a full state's byte tells of a followed value: held or not, or nothing. */
    static std::optional<bool> stateHolds (const Followed& value, uint8_t byte);
    bool stateDecides (const Followed& value, bool asked) const;
    bool stateRequestOpen (const std::string& device) const;

    void forgetOld (Clock::time_point now);
    void addTry (const std::string& device, uint8_t id, bool mute, uint8_t value, kit_error result,
                 Clock::time_point now);
    void resend (Followed& value, Clock::time_point now);
    kit_error askState (Followed& value, Clock::time_point now);
    static Clock::time_point resendDue (const Followed& value);
    static Clock::time_point endOf (const Followed& value);
    void end (Followed& value, Clock::time_point now);
    bool wasSent (const std::string& device, uint8_t id, bool mute, uint8_t value) const;
    bool isOwed (const Try& t) const;
    bool owed (const std::string& device, uint8_t id, bool mute, uint8_t value) const;
    bool earlierTryOwed (const Followed& value) const;
    void markAnswered (const std::string& device, uint8_t id, bool mute, uint8_t value);
    /** True when a device that reports `held` holds what was sent. */
    static bool holds (const Followed& value, uint8_t held);
    void report (Followed& value, const std::string& reason);

    VeloControl& engine;
    std::vector<Followed> followed;
    std::vector<Try> tries; // every try still known
    std::vector<StateRequest> stateRequests;
    uint64_t sends = 0; // orders the tries and the state requests
};
