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
    bool sameControl (const Entry& entry, const std::string& device, uint8_t id)
    {
        return entry.device == device && entry.id == id;
    }
} // namespace

ValueFollower::ValueFollower (VeloControl& engineToUse) : engine (engineToUse) { engine.setSentValueWatcher (this); }

ValueFollower::~ValueFollower() { engine.setSentValueWatcher (nullptr); }

void ValueFollower::sent (const std::string& device, uint8_t id, uint8_t value, kit_error result, Clock::time_point now)
{
    // No device to follow it to: nothing the window shows is this value's.
    // No free request slot: the loop raises the flag again and the newest
    // value comes here when it goes out.
    if (device.empty() || result == KIT_NOBUFS)
        return;
    addTry (device, id, value, result, now);
    Followed added;
    added.device = device;
    added.id = id;
    added.value = value;
    added.since = added.sentAt = now;
    if (result == KIT_SUCCESS)
        added.request = engine.lastSentRequest();
    else
        added.undelivered = result;
    // The value it replaces ends here; its tries stay known, so their answers
    // are not read as the device's word on this one.
    followed.erase (std::remove_if (followed.begin(),
                                    followed.end(),
                                    [&] (const Followed& f) { return sameControl (f, device, id); }),
                    followed.end());
    taken.erase (
        std::remove_if (taken.begin(), taken.end(), [&] (const Taken& t) { return sameControl (t, device, id); }),
        taken.end());
    followed.push_back (std::move (added));
}

void ValueFollower::addTry (const std::string& device, uint8_t id, uint8_t value, kit_error result,
                            Clock::time_point now)
{
    Try added;
    added.device = device;
    added.id = id;
    added.value = value;
    added.sentAt = now;
    if (result == KIT_SUCCESS)
        added.request = engine.lastSentRequest();
    else
        added.reached = false;
    tries.push_back (std::move (added));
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
        if (f.undelivered != KIT_SUCCESS)
            f.sendNow = true;
}

bool ValueFollower::wasSent (const std::string& device, uint8_t id, uint8_t value) const
{
    return std::any_of (
        tries.begin(), tries.end(), [&] (const Try& t) { return sameControl (t, device, id) && t.value == value; });
}

bool ValueFollower::earlierTryOwed (const Followed& f) const
{
    return std::any_of (tries.begin(), tries.end(), [&] (const Try& t) {
        return sameControl (t, f.device, f.id) && t.value != f.value && t.reached && ! t.answered;
    });
}

void ValueFollower::valueAnswered (const std::string& device, uint8_t id, uint16_t kind, uint8_t value)
{
    forgetOldTries (engine.currentTime());
    const bool sentBefore = wasSent (device, id, value);
    for (auto& t : tries)
        if (sameControl (t, device, id) && t.value == value)
            t.answered = true;

    const auto f = std::find_if (followed.begin(), followed.end(), [&] (const Followed& candidate) {
        return sameControl (candidate, device, id);
    });
    if (f == followed.end())
    {
        lateAnswer (device, id, value);
        return;
    }
    // A device that holds the value sent (even one that refused to set it
    // again) shows on screen as what it holds.
    if (holds (*f, value))
    {
        taken.push_back ({ device, id, f->value });
        followed.erase (f);
        return;
    }
    // An earlier try's answer, or one that may be: the newest value's own end
    // tells. Past it, the device's state decides.
    if (sentBefore || earlierTryOwed (*f) || f->stateAsked)
        return;
    // Told as the answer to the newest value's tries: a value sent next is not kept waiting by them.
    for (auto& t : tries)
        if (sameControl (t, device, id) && t.value == f->value)
            t.answered = true;
    const std::string held = ParameterText::heldText (id, f->value, value);
    report (*f,
            kind == ControlMessageBody::requestKind ? "the device holds " + held
                                                    : "the device refused it and holds " + held);
    followed.erase (f);
}

void ValueFollower::stateAnswered (const std::string& device, const uint8_t* body, size_t length)
{
    for (auto f = followed.begin(); f != followed.end();)
    {
        if (f->device != device || ! f->stateAsked || f->id >= length)
        {
            ++f;
            continue;
        }
        const uint8_t held = body[f->id];
        if (! holds (*f, held))
            report (*f, "the device holds " + ParameterText::heldText (f->id, f->value, held));
        f = followed.erase (f);
    }
}

template <typename Sent>
bool ValueFollower::holds (const Sent& f, uint8_t held)
{
    // Main gain and mute share their id: a device holds "mute off" with any
    // gain byte, and reports no mute byte then.
    if (f.id == DeviceParameterBlock::muted && f.value == DeviceParameterBlock::muteOff)
        return held != DeviceParameterBlock::muteOn;
    return held == f.value;
}

void ValueFollower::lateAnswer (const std::string& device, uint8_t id, uint8_t value)
{
    // The record now shows what an earlier try's answer held, though the
    // device took a newer value since: its state is read again.
    const auto t = std::find_if (
        taken.begin(), taken.end(), [&] (const Taken& candidate) { return sameControl (candidate, device, id); });
    if (t != taken.end() && ! holds (*t, value))
        t->readAgain = true; // by service: this runs inside the kit's dispatch, where no request may wait
}

ValueFollower::Clock::time_point ValueFollower::resendDue (const Followed& f)
{
    return f.sendNow ? f.sentAt : f.sentAt + answerWait;
}

ValueFollower::Clock::time_point ValueFollower::endOf (const Followed& f)
{
    return f.stateAsked ? *f.stateAsked + answerWait : f.since + retryLimit;
}

void ValueFollower::forgetOldTries (Clock::time_point now)
{
    tries.erase (std::remove_if (tries.begin(),
                                 tries.end(),
                                 [&] (const Try& t) { return now - t.sentAt >= retryLimit || ! t.reached; }),
                 tries.end());
    taken.erase (std::remove_if (taken.begin(),
                                 taken.end(),
                                 [&] (const Taken& t) {
                                     return std::none_of (tries.begin(), tries.end(), [&] (const Try& candidate) {
                                         return sameControl (candidate, t.device, t.id);
                                     });
                                 }),
                 taken.end());
}

void ValueFollower::service (Clock::time_point now)
{
    forgetOldTries (now);
    for (auto& t : taken)
        if (std::exchange (t.readAgain, false))
            engine.sendVendorCommand (t.device, VendorCode::fullState, 0, 0);
    // Index by index: sending does not run the kit, so no answer arrives meanwhile.
    for (size_t i = 0; i < followed.size();)
    {
        auto& f = followed[i];
        if (now >= endOf (f) && end (f, now))
        {
            followed.erase (followed.begin() + (std::ptrdiff_t) i);
            continue;
        }
        if (! f.stateAsked && now - f.since < retryLimit && now >= resendDue (f))
            resend (f, now);
        ++i;
    }
}

void ValueFollower::resend (Followed& f, Clock::time_point now)
{
    // The one sent before may still be answered: it carries the same value.
    f.sentAt = now;
    f.sendNow = false;
    const kit_error result = engine.sendVendorCommand (f.device, VendorCode::setParameter, f.id, f.value);
    if (result == KIT_NOBUFS)
        return;
    addTry (f.device, f.id, f.value, result, now);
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
    if (std::any_of (taken.begin(), taken.end(), [] (const Taken& t) { return t.readAgain; }))
        consider (Clock::time_point {});
    for (const auto& f : followed)
    {
        if (const auto due = resendDue (f); ! f.stateAsked && due < f.since + retryLimit)
            consider (due);
        consider (endOf (f));
    }
    return next;
}

bool ValueFollower::end (Followed& f, Clock::time_point now)
{
    if (f.undelivered != KIT_SUCCESS)
    {
        // A device not reached is read again by the refresh that finds it back.
        report (f, "the device was not reached (" + errorText (f.undelivered) + ")");
        return true;
    }
    if (f.stateAsked)
    {
        report (f, "the device did not answer");
        return true;
    }
    // The answers did not tell whether the device took it: its state does,
    // and updates the record too.
    f.stateAsked = now;
    if (engine.sendVendorCommand (f.device, VendorCode::fullState, 0, 0) == KIT_SUCCESS)
        return false;
    report (f, "the device did not answer");
    return true;
}

void ValueFollower::report (const Followed& f, const std::string& reason)
{
    engine.addLogLine (": " + f.device + " did not take " + ParameterText::controlName (f.id, f.value) + " "
                       + ParameterText::valueText (f.id, f.value) + ": " + reason);
    engine.noteValueNotTaken (f.device);
}
