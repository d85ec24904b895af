// Event-loop thread.
#include "engine/ValueFollower.h"

#include <algorithm>
#include <utility>

#include "engine/EngineText.h"
#include "engine/protocol/ControlMessageBody.h"
#include "engine/protocol/DeviceParameterBlock.h"
#include "engine/protocol/ParameterText.h"

namespace
{
    template <typename Entry>
    bool sameControl (const Entry& entry, const std::string& device, uint8_t id, bool mute)
    {
        return entry.device == device && entry.id == id && entry.mute == mute;
    }
} // namespace

ValueFollower::ValueFollower (VeloControl& engineToUse) : engine (engineToUse) { engine.setSentValueWatcher (this); }

ValueFollower::~ValueFollower() { engine.setSentValueWatcher (nullptr); }

bool ValueFollower::isMuteByte (uint8_t id, uint8_t value)
{
    return id == DeviceParameterBlock::muted
           && (value == DeviceParameterBlock::muteOn || value == DeviceParameterBlock::muteOff);
}

void ValueFollower::sent (const std::string& device, uint8_t id, uint8_t value, kit_error result, Clock::time_point now)
{
    // No device to follow it to: nothing the window shows is this value's.
    // No free request slot: the loop raises the flag again and the newest
    // value comes here when it goes out.
    if (device.empty() || result == KIT_NOBUFS)
        return;
    const bool mute = isMuteByte (id, value);
    addTry (device, id, mute, value, result, now);
    Followed added;
    added.device = device;
    added.id = id;
    added.mute = mute;
    added.value = value;
    added.since = added.sentAt = now;
    added.sendOrder = sends;
    if (result == KIT_SUCCESS)
        added.request = engine.lastSentRequest();
    else
        added.undelivered = result;
    // The value it replaces ends here; its tries stay known, so their answers
    // are not read as the device's word on this one.
    followed.erase (std::remove_if (followed.begin(),
                                    followed.end(),
                                    [&] (const Followed& f) { return sameControl (f, device, id, mute); }),
                    followed.end());
    followed.push_back (std::move (added));
}

void ValueFollower::addTry (const std::string& device, uint8_t id, bool mute, uint8_t value, kit_error result,
                            Clock::time_point now)
{
    Try added;
    added.device = device;
    added.id = id;
    added.mute = mute;
    added.value = value;
    added.sentAt = now;
    if (result == KIT_SUCCESS)
        added.request = engine.lastSentRequest();
    else
        added.reached = false;
    tries.push_back (std::move (added));
    ++sends;
}

void ValueFollower::stateRequested (const std::string& device)
{
    stateRequests.push_back ({ device, ++sends, engine.currentTime() });
}

void ValueFollower::messageDelivered (ctlmon_client_request* request, kit_error result)
{
    if (request == nullptr)
        return;
    // The service frees the request after this call: no later one is mistaken for it.
    for (auto& t : tries)
    {
        if (t.request != request)
            continue;
        t.request = nullptr;
        t.reached = result == KIT_SUCCESS;
    }
    for (auto& f : followed)
    {
        if (f.request != request)
            continue;
        f.request = nullptr;
        if (result != KIT_SUCCESS)
            f.undelivered = result;
    }
}

void ValueFollower::serviceChanged()
{
    for (auto& f : followed)
        if (! f.ended && f.undelivered != KIT_SUCCESS)
            f.sendNow = true;
}

ValueFollower::Followed* ValueFollower::find (const std::string& device, uint8_t id, bool mute)
{
    const auto f = std::find_if (
        followed.begin(), followed.end(), [&] (const Followed& c) { return sameControl (c, device, id, mute); });
    return f == followed.end() ? nullptr : &*f;
}

const ValueFollower::Followed* ValueFollower::find (const std::string& device, uint8_t id, bool mute) const
{
    const auto f = std::find_if (
        followed.begin(), followed.end(), [&] (const Followed& c) { return sameControl (c, device, id, mute); });
    return f == followed.end() ? nullptr : &*f;
}

bool ValueFollower::answersMute (const std::string& device, uint8_t id, uint16_t kind, uint8_t value) const
{
    if (id != DeviceParameterBlock::muted)
        return false;
    const bool muteByte = isMuteByte (id, value);
    if (kind == ControlMessageBody::requestKind)
        return muteByte;
    // A refusal holds what the device keeps, which may be the other control's
    // byte (a gain byte while unmuted, mute on while muted): it answers the
    // one of the two under way.
    const Followed* mute = find (device, id, true);
    const Followed* gain = find (device, id, false);
    const bool muteUnderWay = mute != nullptr && ! mute->ended;
    const bool gainUnderWay = gain != nullptr && ! gain->ended;
    if (muteUnderWay != gainUnderWay)
        return muteUnderWay;
    return muteByte;
}

bool ValueFollower::wasSent (const std::string& device, uint8_t id, bool mute, uint8_t value) const
{
    return std::any_of (tries.begin(), tries.end(), [&] (const Try& t) {
        return sameControl (t, device, id, mute) && t.value == value;
    });
}

bool ValueFollower::isOwed (const Try& t) const
{
    return t.reached && ! t.answered && engine.currentTime() - t.sentAt < retryLimit;
}

bool ValueFollower::owed (const std::string& device, uint8_t id, bool mute, uint8_t value) const
{
    return std::any_of (tries.begin(), tries.end(), [&] (const Try& t) {
        return sameControl (t, device, id, mute) && t.value == value && isOwed (t);
    });
}

bool ValueFollower::earlierTryOwed (const Followed& f) const
{
    return std::any_of (tries.begin(), tries.end(), [&] (const Try& t) {
        return sameControl (t, f.device, f.id, f.mute) && t.value != f.value && isOwed (t);
    });
}

void ValueFollower::markAnswered (const std::string& device, uint8_t id, bool mute, uint8_t value)
{
    for (auto& t : tries)
        if (sameControl (t, device, id, mute) && t.value == value)
            t.answered = true;
}

ValueFollower::Placement ValueFollower::place (const std::string& device, uint8_t id, bool mute, uint16_t kind,
                                               uint8_t value) const
{
    const Followed* f = find (device, id, mute);
    if (f == nullptr)
        return Placement::noneSent;
    // A device that holds the value sent (even one that refused to set it
    // again) shows on screen as what it holds.
    if (holds (*f, value))
        return Placement::newest;
    if (owed (device, id, mute, value))
        return Placement::earlierTry;
    const bool refusal = kind != ControlMessageBody::requestKind;
    if (f->ended)
    {
        // A refusal holds what the device keeps; so does a value never sent, once no earlier try may be answered by it.
        if (! earlierTryOwed (*f) && (refusal || ! wasSent (device, id, mute, value)))
            return Placement::deviceValue;
        return Placement::unplaced;
    }
    if (f->stateAsked || f->stateDue || earlierTryOwed (*f))
        return Placement::unplaced;
    // An accepted answer holding a value sent and answered before may repeat that answer.
    if (! refusal && wasSent (device, id, mute, value))
        return Placement::unplaced;
    return Placement::notTaken;
}

std::vector<ValueFollower::RecordField> ValueFollower::fieldsKept (const std::string& device, const uint8_t* body,
                                                                   size_t length)
{
    forgetOld (engine.currentTime());
    uint16_t code = 0, kind = 0;
    if (! readControlMessageCode (body, length, code, kind))
        return {};
    std::vector<RecordField> kept;
    if (code == VendorCode::setParameter && length > ControlMessageBody::valueOffset)
    {
        const uint8_t id = body[ControlMessageBody::argumentOffset];
        const uint8_t value = body[ControlMessageBody::valueOffset];
        const bool mute = answersMute (device, id, kind, value);
        const Placement placement = place (device, id, mute, kind, value);
        if (placement == Placement::earlierTry || placement == Placement::unplaced)
            kept.push_back ({ id, mute });
        return kept;
    }
    const bool state = code == VendorCode::fullState || code == VendorCode::fullStateUnsolicited;
    if (! state || kind != ControlMessageBody::requestKind || length < DeviceParameterBlock::size)
        return {};
    const bool asked = code == VendorCode::fullState && stateRequestOpen (device);
    for (const auto& f : followed)
    {
        if (f.device != device)
            continue;
        const auto held = stateHolds (f, body[f.id]);
        if (held && (*held || stateDecides (f, asked)))
            continue;
        kept.push_back ({ f.id, f.mute });
    }
    return kept;
}

void ValueFollower::valueAnswered (const std::string& device, uint8_t id, uint16_t kind, uint8_t value)
{
    forgetOld (engine.currentTime());
    const bool mute = answersMute (device, id, kind, value);
    const Placement placement = place (device, id, mute, kind, value);
    markAnswered (device, id, mute, value);
    Followed* f = find (device, id, mute);
    switch (placement)
    {
        case Placement::noneSent:
        case Placement::earlierTry:
        case Placement::deviceValue:
            return;
        case Placement::newest:
            f->ended = true;
            f->stateDue = false;
            return;
        case Placement::unplaced:
            // Asked by service: this runs inside the kit's dispatch, where no request may wait.
            if (! f->stateAsked)
                f->stateDue = true;
            return;
        case Placement::notTaken:
            break;
    }
    // Told as the answer to the newest value's tries: a value sent next is not kept waiting by them.
    markAnswered (device, id, mute, f->value);
    const std::string held = ParameterText::heldText (id, f->value, value);
    report (*f,
            kind == ControlMessageBody::requestKind ? "the device holds " + held
                                                    : "the device refused it and holds " + held);
}

std::optional<bool> ValueFollower::stateHolds (const Followed& f, uint8_t byte)
{
    // A state's main gain byte is the gain, or mute on: a muted device's gain is not told.
    if (f.id != DeviceParameterBlock::muted)
        return byte == f.value;
    if (f.mute)
        return (byte == DeviceParameterBlock::muteOn) == (f.value == DeviceParameterBlock::muteOn);
    if (isMuteByte (f.id, byte))
        return std::nullopt;
    return byte == f.value;
}

bool ValueFollower::stateRequestOpen (const std::string& device) const
{
    return std::any_of (
        stateRequests.begin(), stateRequests.end(), [&] (const StateRequest& r) { return r.device == device; });
}

bool ValueFollower::stateDecides (const Followed& f, bool asked) const
{
    // A state asked before the value's latest send may be sampled before the device had it.
    return asked && std::none_of (stateRequests.begin(), stateRequests.end(), [&] (const StateRequest& r) {
               return r.device == f.device && r.sendOrder < f.sendOrder;
           });
}

void ValueFollower::stateAnswered (const std::string& device, const uint8_t* body, size_t length, bool askedFor)
{
    forgetOld (engine.currentTime());
    if (length < DeviceParameterBlock::size)
        return;
    // One that comes while none is open repeats an answer, or comes past its limit: it is not the device's word now.
    const bool asked = askedFor && stateRequestOpen (device);
    for (auto& f : followed)
    {
        if (f.device != device)
            continue;
        const uint8_t byte = body[f.id];
        const auto held = stateHolds (f, byte);
        if (! held || (! *held && ! stateDecides (f, asked)))
            continue;
        f.stateDue = false;
        if (f.ended)
            continue;
        if (*held)
        {
            markAnswered (f.device, f.id, f.mute, f.value);
            f.ended = true;
            continue;
        }
        report (f, "the device holds " + ParameterText::heldText (f.id, f.value, byte));
    }
    // A device answers in turn: this answers the oldest request still open.
    if (! asked)
        return;
    const auto oldest = std::find_if (
        stateRequests.begin(), stateRequests.end(), [&] (const StateRequest& r) { return r.device == device; });
    stateRequests.erase (oldest);
}

bool ValueFollower::holds (const Followed& f, uint8_t held)
{
    // Main gain and mute share their id: a device holds "mute off" with any
    // gain byte, and reports no mute byte then.
    if (f.id == DeviceParameterBlock::muted && f.value == DeviceParameterBlock::muteOff)
        return held != DeviceParameterBlock::muteOn;
    return held == f.value;
}

ValueFollower::Clock::time_point ValueFollower::resendDue (const Followed& f)
{
    return f.sendNow ? f.sentAt : f.sentAt + answerWait;
}

ValueFollower::Clock::time_point ValueFollower::endOf (const Followed& f)
{
    return f.stateAsked ? std::max (*f.stateAsked, f.since + retryLimit) + answerWait : f.since + retryLimit;
}

void ValueFollower::forgetOld (Clock::time_point now)
{
    tries.erase (std::remove_if (tries.begin(),
                                 tries.end(),
                                 [&] (const Try& t) { return now - t.sentAt >= triesKnown || ! t.reached; }),
                 tries.end());
    // An ended value stays while its control's earlier tries may be answered.
    followed.erase (std::remove_if (followed.begin(),
                                    followed.end(),
                                    [&] (const Followed& f) {
                                        return f.ended && ! f.stateDue
                                               && std::none_of (tries.begin(), tries.end(), [&] (const Try& t) {
                                                      return sameControl (t, f.device, f.id, f.mute);
                                                  });
                                    }),
                    followed.end());
    stateRequests.erase (std::remove_if (stateRequests.begin(),
                                         stateRequests.end(),
                                         [&] (const StateRequest& r) { return now - r.sentAt >= stateRequestLimit; }),
                         stateRequests.end());
}

void ValueFollower::service (Clock::time_point now)
{
    forgetOld (now);
    // Index by index: sending does not run the kit, so no answer arrives meanwhile.
    for (size_t i = 0; i < followed.size(); ++i)
    {
        auto& f = followed[i];
        if (std::exchange (f.stateDue, false))
        {
            // An ended value's state only sets the record right.
            if (f.ended)
            {
                if (const kit_error result = engine.sendVendorCommand (f.device, VendorCode::fullState, 0, 0);
                    result != KIT_SUCCESS)
                    engine.addLogLine (": " + f.device + ": the state read after a late answer did not go out ("
                                       + errorText (result) + ")");
            }
            else if (askState (f, now) != KIT_SUCCESS)
                f.stateAsked.reset(); // asked again at the limit
        }
        if (f.ended)
            continue;
        if (now >= endOf (f))
        {
            end (f, now);
            continue;
        }
        if (! f.stateAsked && now - f.since < retryLimit && now >= resendDue (f))
            resend (f, now);
    }
}

kit_error ValueFollower::askState (Followed& f, Clock::time_point now)
{
    // No more resends: a state asked after the latest send decides.
    f.stateAsked = now;
    return engine.sendVendorCommand (f.device, VendorCode::fullState, 0, 0);
}

void ValueFollower::resend (Followed& f, Clock::time_point now)
{
    // The one sent before may still be answered: it carries the same value.
    f.sentAt = now;
    f.sendNow = false;
    const kit_error result = engine.sendVendorCommand (f.device, VendorCode::setParameter, f.id, f.value);
    if (result == KIT_NOBUFS)
        return;
    addTry (f.device, f.id, f.mute, f.value, result, now);
    f.sendOrder = sends;
    if (result == KIT_SUCCESS)
    {
        f.request = engine.lastSentRequest();
        f.undelivered = KIT_SUCCESS;
    }
    else
    {
        f.request = nullptr;
        f.undelivered = result;
    }
}

std::optional<ValueFollower::Clock::time_point> ValueFollower::nextDue() const
{
    std::optional<Clock::time_point> next;
    const auto consider = [&next] (Clock::time_point due) {
        if (! next || due < *next)
            next = due;
    };
    for (const auto& f : followed)
    {
        if (f.stateDue)
            consider (Clock::time_point {});
        if (f.ended)
            continue;
        if (const auto due = resendDue (f); ! f.stateAsked && due < f.since + retryLimit)
            consider (due);
        consider (endOf (f));
    }
    return next;
}

void ValueFollower::end (Followed& f, Clock::time_point now)
{
    if (f.undelivered != KIT_SUCCESS)
    {
        // A device not reached is read again by the refresh that finds it back.
        report (f, "the device was not reached (" + errorText (f.undelivered) + ")");
        return;
    }
    if (f.stateAsked)
    {
        report (f, "no answer in time");
        return;
    }
    // The answers did not tell whether the device took it: its state does,
    // and updates the record too.
    if (askState (f, now) != KIT_SUCCESS)
        report (f, "no answer in time");
}

void ValueFollower::report (Followed& f, const std::string& reason)
{
    f.ended = true;
    f.stateDue = false;
    engine.addLogLine (": " + f.device + " did not take " + ParameterText::controlName (f.id, f.value) + " "
                       + ParameterText::valueText (f.id, f.value) + ": " + reason);
    engine.noteValueNotTaken (f.device);
}
