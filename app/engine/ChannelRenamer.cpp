// Event-loop thread.
#include "engine/ChannelRenamer.h"

#include <algorithm>

#include "engine/ChannelNameRule.h"
#include "engine/EngineText.h"

ChannelRenamer::ChannelRenamer (VeloControl& engineToUse) : engine (engineToUse) {}

void ChannelRenamer::add (ChannelRename rename, Clock::time_point now)
{
    if (rename.device.empty())
    {
        // No device to send it to, wait for or name in a failure line: it ends here, said once.
        engine.addLogLine (": Could not rename channel " + std::to_string (rename.channel + 1) + " to \"" + rename.name
                           + "\": no device was named for it");
        return;
    }

    const auto same = std::find_if (pending.begin(), pending.end(), [&rename] (const Pending& p) {
        return p.rename.device == rename.device && p.rename.channel == rename.channel;
    });
    if (same != pending.end())
    {
        if (same->request != nullptr)
            engine.forgetRename (same->request);
        pending.erase (same);
    }

    if (const auto refusal = channelNameRefusal (rename.name); ! refusal.empty())
    {
        report (rename, refusal);
        return;
    }
    Pending added;
    added.rename = std::move (rename);
    added.since = now;
    // A link found not active is first given the time a refresh takes to open it again.
    added.lastReopen = now;
    pending.push_back (std::move (added));
}

void ChannelRenamer::service (Clock::time_point now)
{
    // Index by index: sending may run the kit, whose callbacks only note answers.
    for (size_t i = 0; i < pending.size();)
    {
        if (serviceOne (pending[i], now))
            pending.erase (pending.begin() + (std::ptrdiff_t) i);
        else
            ++i;
    }
}

bool ChannelRenamer::serviceOne (Pending& p, Clock::time_point now)
{
    if (p.request != nullptr)
    {
        if (const auto answer = engine.takeRenameAnswer (p.request))
        {
            p.request = nullptr;
            if (*answer == KIT_SUCCESS || *answer == KIT_DONE)
                return true;
            report (p.rename, errorText (*answer));
            return true;
        }
        if (now - p.sentAt < answerWait && now - p.since < retryLimit)
            return false;
        // No answer: the device may be restarting, or its link was opened
        // again meanwhile (which drops the requests under way without a word).
        engine.forgetRename (p.request);
        p.request = nullptr;
        p.unanswered = true;
        if (now - p.since < retryLimit)
        {
            // It goes out again on a fresh link: closing the old one also frees
            // the request slot the lost answer holds.
            reopen (p);
            return false;
        }
    }

    if (now - p.since >= retryLimit)
    {
        report (p.rename,
                p.unanswered ? "the device did not answer"
                             : "its routing link is not active (" + errorText (p.lastResult) + ")");
        return true;
    }
    return trySend (p, now);
}

bool ChannelRenamer::trySend (Pending& p, Clock::time_point now)
{
    const auto& rename = p.rename;
    // Also how a rename whose answer was lost ends: the device shows the name already.
    const auto record = engine.getDeviceRecord (rename.device);
    if (engine.hasDevice (rename.device) && record.txChannelNames[(size_t) rename.channel] == rename.name)
        return true;

    dr_request* request = nullptr;
    const kit_error result = engine.setTxChannelName (rename.device, rename.channel, rename.name, &request);
    p.lastResult = result;
    if (result == KIT_SUCCESS)
    {
        if (request == nullptr)
            return true;
        // A slot freed without its callback serves this rename now: the rename
        // that held it will get no answer and goes out again.
        for (auto& other : pending)
            if (&other != &p && other.request == request)
            {
                other.request = nullptr;
                other.unanswered = true;
            }
        p.request = request;
        p.sentAt = now;
        return false;
    }
    if (result == KIT_DONE)
        return true;
    if (result != KIT_INVALIDSTATE)
    {
        report (rename, errorText (result));
        return true;
    }
    if (now - p.lastReopen >= reopenSpacing)
        reopen (p);
    return false;
}

void ChannelRenamer::reopen (Pending& p)
{
    if (engine.hasDevice (p.rename.device))
        engine.reopenRoutingLink (p.rename.device);
    p.lastReopen = engine.currentTime();
}

void ChannelRenamer::report (const ChannelRename& rename, const std::string& reason)
{
    engine.addLogLine (": Could not rename channel " + std::to_string (rename.channel + 1) + " of " + rename.device
                       + " to \"" + rename.name + "\": " + reason);
    engine.noteRenameFailed (rename.device);
}
