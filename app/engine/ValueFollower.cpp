// Event-loop thread.
#include "engine/ValueFollower.h"

#include <algorithm>

#include "engine/EngineText.h"
#include "engine/protocol/ControlMessageBody.h"
#include "engine/protocol/ParameterText.h"

ValueFollower::ValueFollower (VeloControl& engineToUse) : engine (engineToUse) { engine.setSentValueWatcher (this); }

ValueFollower::~ValueFollower() { engine.setSentValueWatcher (nullptr); }

void ValueFollower::sent (const std::string& device, uint8_t id, uint8_t value, kit_error result, Clock::time_point now)
{
    // No device to follow it to: nothing the window shows is this value's.
    // No free request slot: the loop raises the flag again and the newest
    // value comes here when it goes out.
    if (device.empty() || result == KIT_NOBUFS)
        return;
    Followed added;
    added.device = device;
    added.id = id;
    added.value = value;
    added.since = added.sentAt = now;
    if (result == KIT_SUCCESS)
        added.request = engine.lastSentRequest();
    else
        added.undelivered = result;
    const auto same = std::find_if (
        followed.begin(), followed.end(), [&] (const Followed& f) { return f.device == device && f.id == id; });
    if (same != followed.end())
    {
        added.earlier = std::move (same->earlier);
        if (same->undelivered == KIT_SUCCESS)
            added.earlier.push_back ({ same->request, same->value });
        followed.erase (same);
    }
    followed.push_back (std::move (added));
}

void ValueFollower::messageDelivered (ctlmon_client_request* request, kit_error result)
{
    if (request == nullptr)
        return;
    for (auto& f : followed)
    {
        if (f.request == request)
        {
            f.request = nullptr;
            if (result != KIT_SUCCESS)
                f.undelivered = result;
            return;
        }
        for (auto e = f.earlier.begin(); e != f.earlier.end(); ++e)
        {
            if (e->request != request)
                continue;
            // One that never reached its device will not be answered.
            if (result != KIT_SUCCESS)
                f.earlier.erase (e);
            else
                e->request = nullptr;
            return;
        }
    }
}

void ValueFollower::valueAnswered (const std::string& device, uint8_t id, uint16_t kind, uint8_t value)
{
    const auto f = std::find_if (followed.begin(), followed.end(), [&] (const Followed& candidate) {
        return candidate.device == device && candidate.id == id;
    });
    if (f == followed.end())
        return;
    // A device that holds the value sent (even one that refused to set it
    // again) shows on screen as what it holds.
    if (value == f->value)
    {
        followed.erase (f);
        return;
    }
    // The device answers in order: this answers a value sent before.
    if (! f->earlier.empty())
    {
        f->earlier.erase (f->earlier.begin());
        return;
    }
    const std::string held = ParameterText::valueText (id, value);
    report (*f,
            kind == ControlMessageBody::requestKind ? "the device holds " + held
                                                    : "the device refused it and holds " + held);
    followed.erase (f);
}

void ValueFollower::service (Clock::time_point now)
{
    // Index by index: sending does not run the kit, so no answer arrives meanwhile.
    for (size_t i = 0; i < followed.size();)
    {
        auto& f = followed[i];
        if (now - f.since >= retryLimit)
        {
            const bool reached = f.undelivered == KIT_SUCCESS;
            report (f,
                    reached ? "the device did not answer"
                            : "the device was not reached (" + errorText (f.undelivered) + ")");
            // The record cannot tell whether the device took it: asked, its
            // answer updates the record. A device not reached is read again
            // by the refresh that finds it back.
            if (reached)
                engine.sendVendorCommand (f.device, VendorCode::fullState, 0, 0);
            followed.erase (followed.begin() + (std::ptrdiff_t) i);
            continue;
        }
        if (now - f.sentAt >= answerWait)
            resend (f, now);
        ++i;
    }
}

void ValueFollower::resend (Followed& f, Clock::time_point now)
{
    // The one sent before may still be answered: it carries the same value.
    f.sentAt = now;
    const kit_error result = engine.sendVendorCommand (f.device, VendorCode::setParameter, f.id, f.value);
    if (result == KIT_SUCCESS)
    {
        f.request = engine.lastSentRequest();
        f.undelivered = KIT_SUCCESS;
    }
    else if (result != KIT_NOBUFS)
    {
        f.request = nullptr;
        f.undelivered = result;
    }
}

std::optional<ValueFollower::Clock::time_point> ValueFollower::nextDue() const
{
    std::optional<Clock::time_point> next;
    for (const auto& f : followed)
    {
        const auto due = std::min (f.sentAt + answerWait, f.since + retryLimit);
        if (! next || due < *next)
            next = due;
    }
    return next;
}

void ValueFollower::report (const Followed& f, const std::string& reason)
{
    engine.addLogLine (": " + f.device + " did not take " + ParameterText::controlName (f.id, f.value) + " "
                       + ParameterText::valueText (f.id, f.value) + ": " + reason);
    engine.noteValueNotTaken (f.device);
}
