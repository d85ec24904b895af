/*
 * Turns fault texts such as clamp=12:20 into entries of a Faults value, and back into text.
 * applyFault splits a text at its first '=' and either hands it to a helper or sets the field
 * itself; the same path switches a fault on or off, as its flag says. A text that is not accepted
 * leaves the faults as they were and puts the reason into the error string. Faults::ignores reads
 * the silent sets filled this way, and describeFaults lists what is on in the spelling applyFault
 * reads.
 */
#include "sim/devices/Faults.h"

#include <cstdio>
#include <cstdlib>

namespace sim::devices
{

namespace
{
// Base 0 lets strtol read decimal, 0x hexadecimal and leading-0 octal, so 0x81 is 129 and 010 is
// 8. The whole text has to be used up: 12x stops at the x and fails. Too large a number comes back
// as the limit of long, which the callers' range checks turn down.
bool number (const std::string& text, long& value)
{
    char* end = nullptr;
    value = std::strtol (text.c_str(), &end, 0);
    // Empty text needs its own test: strtol leaves end on the terminating zero there, and the last
    // test alone would pass it as 0.
    return ! text.empty() && end != nullptr && *end == 0;
}

std::string hex (uint16_t value)
{
    char text[8];
    std::snprintf (text, sizeof text, "0x%x", value);
    return text;
}

bool applyNoAnswer (Faults& faults, const std::string& value, bool on, std::string& error)
{
    // Switching off without a value ends every kind of silence at once; with a value only that one
    // entry goes.
    if (value.empty() && ! on)
    {
        faults.silentCodes.clear();
        faults.silentVelocoreTypes.clear();
        faults.silentToAll = false;
        return true;
    }
    // The all flag is kept apart from the sets, so switching off no-answer=all leaves a code that
    // was silenced by its own number still silent.
    if (value == "all")
    {
        faults.silentToAll = on;
        return true;
    }
    // v0x81 drops the v and puts 129 among the Velocore types, while 7 goes among the vendor
    // codes. A lone v leaves empty text, which number() refuses.
    const bool velocore = ! value.empty() && value[0] == 'v';
    long code = 0;
    if (! number (velocore ? value.substr (1) : value, code) || code < 0 || code > 0xFFFF)
    {
        error = "no-answer takes a vendor code, v and a Velocore request type, or all: " + value;
        return false;
    }
    auto& set = velocore ? faults.silentVelocoreTypes : faults.silentCodes;
    if (on)
        set.insert ((uint16_t) code);
    else
        set.erase ((uint16_t) code);
    return true;
}

bool parameterId (const std::string& kind, const std::string& text, uint8_t& id, std::string& error)
{
    long n = 0;
    if (! number (text, n) || n < 4 || n > 71)
    {
        error = kind + " takes a parameter id from 4 to 71: " + text;
        return false;
    }
    id = (uint8_t) n;
    return true;
}

bool applyClamp (Faults& faults, const std::string& value, bool on, std::string& error)
{
    if (value.empty() && ! on)
    {
        faults.clampedParameters.clear();
        return true;
    }
    // For 12:20 the id is 12 and the bound 20. Without a colon, substr takes the whole text as the
    // id, which is what lets clamp=12 switch a clamp off.
    const auto colon = value.find (':');
    uint8_t id = 0;
    if (! parameterId ("clamp", value.substr (0, colon), id, error))
        return false;
    if (! on)
    {
        faults.clampedParameters.erase (id);
        return true;
    }
    long bound = 0;
    if (colon == std::string::npos || ! number (value.substr (colon + 1), bound) || bound < 0 || bound > 255)
    {
        error = "clamp takes ID:MAX, a parameter id and the highest byte it keeps: " + value;
        return false;
    }
    // Assigning through the index replaces an earlier bound for the same id, where an insert would
    // keep the old one.
    faults.clampedParameters[id] = (uint8_t) bound;
    return true;
}
}

bool Faults::ignores (bool velocore, uint16_t codeOrType) const
{
    if (silentToAll)
        return true;
    return velocore ? silentVelocoreTypes.count (codeOrType) != 0 : silentCodes.count (codeOrType) != 0;
}

bool applyFault (Faults& faults, const std::string& text, bool on, std::string& error)
{
    const auto equals = text.find ('=');
    const std::string kind = text.substr (0, equals);
    const std::string value = equals == std::string::npos ? "" : text.substr (equals + 1);
    const bool needsValue = on
                            && (kind == "no-answer" || kind == "refuse" || kind == "clamp" || kind == "slow"
                                || kind == "reject-block" || kind == "malformed");
    // Values are required only for switching on. Past this check an empty value for these kinds
    // means switching off, which refuse, clamp and no-answer take as clearing all their entries.
    if (needsValue && value.empty())
    {
        error = kind + " needs a value (" + kind + "=...)";
        return false;
    }
    long n = 0;
    if (kind == "refuse")
    {
        if (value.empty() && ! on)
        {
            faults.refusedParameters.clear();
            return true;
        }
        uint8_t id = 0;
        if (! parameterId (kind, value, id, error))
            return false;
        if (on)
            faults.refusedParameters.insert (id);
        else
            faults.refusedParameters.erase (id);
        return true;
    }
    if (kind == "clamp")
        return applyClamp (faults, value, on, error);
    if (kind == "no-answer")
        return applyNoAnswer (faults, value, on, error);
    if (kind == "slow")
    {
        // The number is parsed only when switching on; switching off ignores the value, so slow
        // and slow=500 both end the delay.
        if (on && (! number (value, n) || n < 0 || n > 600000))
        {
            error = "slow takes milliseconds: " + value;
            return false;
        }
        faults.replyDelay = std::chrono::milliseconds (on ? n : 0);
        return true;
    }
    if (kind == "reject-block")
    {
        if (on && (! number (value, n) || n < 0 || n > 0xFFFF))
        {
            error = "reject-block takes a block number: " + value;
            return false;
        }
        faults.rejectBlock = on ? std::optional<uint16_t> ((uint16_t) n) : std::nullopt;
        return true;
    }
    if (kind == "malformed")
    {
        // Switching off clears the malformation whichever one is named, even an unknown word; only
        // switching on insists on one of the three.
        Malformation m = Malformation::none;
        if (value == "short")
            m = Malformation::shortBody;
        else if (value == "code")
            m = Malformation::wrongCode;
        else if (value == "kind")
            m = Malformation::wrongKind;
        else if (on)
        {
            error = "malformed takes short, code or kind: " + value;
            return false;
        }
        faults.malformed = on ? m : Malformation::none;
        return true;
    }
    struct Flag
    {
        const char* name;
        bool Faults::*member;
    };
    // Each name is paired with a pointer to a bool member of Faults, so a new plain on/off fault
    // needs a row here besides its lines in describeFaults and faultUsage.
    static const Flag flags[] = {
        { "never-return", &Faults::neverReturn },    { "same-version", &Faults::sameVersion },
        { "temp-alarm", &Faults::temperatureAlarm }, { "no-ping", &Faults::pingUnanswered },
        { "duplicate", &Faults::duplicateReplies },  { "unannounced", &Faults::unannounced },
    };
    for (const auto& flag : flags)
    {
        if (kind != flag.name)
            continue;
        if (! value.empty())
        {
            error = kind + " takes no value";
            return false;
        }
        faults.*flag.member = on;
        return true;
    }
    error = "unknown fault " + kind;
    return false;
}

// Entries are joined by blanks, as in "no-answer=7 slow=500". Each one on its own is a text
// applyFault accepts; "none" is not, it marks the empty result.
std::string describeFaults (const Faults& faults)
{
    std::string out;
    auto add = [&] (const std::string& text) { out += (out.empty() ? "" : " ") + text; };
    if (faults.silentToAll)
        add ("no-answer=all");
    for (auto code : faults.silentCodes)
        add ("no-answer=" + std::to_string (code));
    for (auto type : faults.silentVelocoreTypes)
        add ("no-answer=v" + hex (type));
    if (faults.replyDelay.count() > 0)
        add ("slow=" + std::to_string (faults.replyDelay.count()));
    if (faults.rejectBlock)
        add ("reject-block=" + std::to_string (*faults.rejectBlock));
    if (faults.neverReturn)
        add ("never-return");
    if (faults.sameVersion)
        add ("same-version");
    if (faults.temperatureAlarm)
        add ("temp-alarm");
    if (faults.pingUnanswered)
        add ("no-ping");
    if (faults.duplicateReplies)
        add ("duplicate");
    if (faults.malformed != Malformation::none)
        add (std::string ("malformed=")
             + (faults.malformed == Malformation::shortBody   ? "short"
                : faults.malformed == Malformation::wrongCode ? "code"
                                                              : "kind"));
    if (faults.unannounced)
        add ("unannounced");
    for (auto id : faults.refusedParameters)
        add ("refuse=" + std::to_string (id));
    for (const auto& [id, bound] : faults.clampedParameters)
        add ("clamp=" + std::to_string (id) + ":" + std::to_string (bound));
    return out.empty() ? "none" : out;
}

// A string literal with static lifetime, so callers have nothing to free. The names and ranges
// repeat what applyFault checks and have to be changed along with it.
const char* faultUsage()
{
    return "  no-answer=CODE      ignore vendor requests with this code (7, 8, 11, ...); v and a\n"
           "                      Velocore request type (v0x81) ignores that query; all ignores everything\n"
           "  slow=MS             answer every request MS milliseconds late\n"
           "  reject-block=K      refuse firmware block K (the reply's byte 7 is 3)\n"
           "  never-return        after a firmware change the device stays away\n"
           "  same-version        after a firmware change the device comes back with its old version\n"
           "  temp-alarm          temperature status 0x1e (digital high, analog critical, aux raised)\n"
           "                      and temperatures of 80, 72 and 64 degrees C\n"
           "  no-ping             the routing side (ping, names, channels) never answers\n"
           "  duplicate           every reply is sent twice\n"
           "  malformed=short|code|kind\n"
           "                      replies cut to 6 bytes, carrying code 0x7f, or carrying kind 1\n"
           "  unannounced         not announced over mDNS; sends its full state (code 9) every 2 s\n"
           "  refuse=ID           refuse every request that sets parameter ID (4 to 71): the reply's\n"
           "                      kind is 1 and its byte 7 the value the device keeps\n"
           "  clamp=ID:MAX        keep parameter ID (4 to 71) at most at byte MAX: a request above it is\n"
           "                      accepted (kind 2) with MAX in byte 7, which the device keeps (mute is not\n"
           "                      bounded); clamp=ID switches it off\n";
}

} // namespace sim::devices
