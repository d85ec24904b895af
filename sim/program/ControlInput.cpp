// The simulator's control input: one command per line, one answer per line.
#include "ControlInput.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <sstream>

#include "Simulation.h"
#include "sim/devices/VendorWire.h"

namespace sim::program
{

namespace
{
// Reads a whole word as a byte and leaves value alone on failure. Base 0 accepts "0x1c" as 28 and
// takes a leading zero as octal, so "010" is 8. The range is checked on the long, before the cast
// could cut 256 down to 0.
bool byteValue (const std::string& word, uint8_t& value)
{
    char* end = nullptr;
    const long n = std::strtol (word.c_str(), &end, 0);
    // The empty word needs its own test: strtol stops at its terminator and returns 0, which would
    // otherwise pass as a valid zero.
    if (word.empty() || *end != 0 || n < 0 || n > 255)
        return false;
    value = (uint8_t) n;
    return true;
}

// Two lower-case digits for each byte, without separators, so 76 bytes become 152 characters and a
// leading zero is kept.
std::string hexOf (const uint8_t* bytes, size_t count)
{
    std::string text;
    // Two digits and the terminating null that snprintf writes.
    char pair[3];
    for (size_t i = 0; i < count; ++i)
    {
        std::snprintf (pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}
}

// Shown as part of the usage text. The command names here are plain text, apart from the
// comparisons that recognise them in Simulation::command and deviceCommand, so a new command has
// to be entered in both places.
const char* controlUsage()
{
    return "  list                          the devices: NAME:MODEL:FIRMWARE:online|offline ...\n"
           "  info NAME                     model, firmware, clock, network values, faults of a device\n"
           "  fault NAME FAULT              switch a fault on (FAULT as for --fault)\n"
           "  clear NAME FAULT|all          switch a fault off (no-answer alone: every code)\n"
           "  setting NAME KEY=VALUE        change a device setting (KEY as the device switches without\n"
           "                                their --: sample-rate=96000, lock=1, firmware=4.0, ...)\n"
           "  levels NAME auto|BYTE...      fixed meter level bytes (0 = 0 dB, 1 + 2 x dB below 0,\n"
           "                                254 = no signal), or moving levels again\n"
           "  set NAME ID VALUE             set a parameter as a set-parameter request does\n"
           "  get NAME ID                   a parameter byte as the device reports it\n"
           "  block NAME                    the 76-byte parameter block as code 8 reports it, in hexadecimal\n"
           "  temps NAME STATUS D A X       temperature status bits and readings (bytes, degrees C x 2)\n"
           "  label NAME CHANNEL TEXT       a transmit channel's name (1 to 8) as another controller sets it\n"
           "  leave NAME                    goodbye on mDNS; no longer a device of the local service, its\n"
           "                                routing side silent (its state stays as it is)\n"
           "  return NAME                   back again, announced, with the state it had\n"
           "  restart NAME                  leave, and come back after restart-ms with its stored settings\n"
           "  unsolicited NAME              a full-state message (code 9) from NAME on the status channel;\n"
           "                                a name that is no simulated device makes a stranger send it\n"
           "  ctlmon COMMAND...             the local service's own commands: events plain|named,\n"
           "                                identities listed|unlisted (device ids in subscription lists),\n"
           "                                silence on|off, refuse STATUS|off, duplicate on|off,\n"
           "                                drop OPCODE COUNT, malformed KIND, restart, name NAME, clients\n"
           "  record on|off                 \"rx:\" lines on or off\n"
           "Every message a device receives is written as a line\n"
           "  rx: NAME VENDOR TYPE BODY\n"
           "VENDOR the vendor id (TarrowAu, Velocore; '_' and hexadecimal otherwise), TYPE the CtlMon\n"
           "message type in four hexadecimal digits, BODY the message body in hexadecimal, byte for\n"
           "byte (a vendor request's 1028 bytes are 2056 digits). Also on the output: \"device: NAME\n"
           "restarting\", \"device: NAME back with firmware X.Y\", \"device: NAME stays away\", and a line\n"
           "per subscription request the local service receives, \"ctlmon: subscribe|unsubscribe CHANNEL\n"
           "NAME\" (CHANNEL metering, status or control; NAME * for every device).\n";
}

// Printed by simulationUsage straight after the model list, hence the line feed at its start. The
// ranges and codes are written out by hand and do not follow from the device code, so a change of
// behaviour there has to be repeated here.
const char* deviceBehaviourText()
{
    return "\nHow the devices behave:\n"
           "  Replies go on the status channel with the request's message type and vendor id. Vendor\n"
           "  replies are 1028 bytes, kind 2 when the device accepts the request, 1 when it refuses it.\n"
           "  Set parameter (11) clamps the byte to the parameter's range (main gain 0-42, channel gain\n"
           "  0-62, trims 0-60, levels 18 and make-up gain 0-24, pattern 0-100, width and angles 0-180,\n"
           "  brightness 1-255) and refuses bytes without a meaning (high-pass other than 0, 80, 120,\n"
           "  160; polarity other than 0 or 180; a mode the model lacks; ids 72-75 and outside 4-71):\n"
           "  then kind 1 and byte 7 the value held. Byte 7 of the reply is the value the device now\n"
           "  holds. Parameter 17 is held and reported as sent (0, or 256 - n for -n dB, n up to 24).\n"
           "  Main gain and mute share id 4: the state block shows 128 while muted, else the gain.\n"
           "  Save (12, value 1) keeps the working settings for the next restart (not in calibration\n"
           "  mode); reset (12, value 2) brings the factory settings back, now and after a restart.\n"
           "  Parameter 28 stores the calibration trims (a save does not); a reset keeps them.\n"
           "  Temperatures (19): status bits, then the digital, analog and auxiliary readings in half\n"
           "  degrees (45, 38 and 33 degrees C unless set).\n"
           "  Firmware: start (13), blocks (14) numbered from 0, end (15). The device installs the image\n"
           "  when the start came first, the blocks came in order and were all taken, at least one\n"
           "  arrived, there were at most 256, the image states its length and all of its blocks\n"
           "  arrived; otherwise the end is acknowledged, the device says why it refused the image and\n"
           "  restarts on its old version (an end without a start changes nothing).\n"
           "  Firmware image convention: an image begins with the text \"SIMFW MAJOR.MINOR LENGTH\" and\n"
           "  a line feed (printf 'SIMFW 4.2 2048\\n...'): the version it brings and its length in bytes,\n"
           "  header included. An image that states no length (\"SIMFW 4.2\" alone, or any other file)\n"
           "  is refused as not meant for the device: it could not tell it whole.\n"
           "  Factory revert (16) is accepted (refused while an upload is under way); the device\n"
           "  restarts with its factory version.\n"
           "  Restart: the reply goes out, then an mDNS goodbye; the device leaves the local service\n"
           "  (requests to it are answered \"Not Found\") and its routing side is silent for restart-ms;\n"
           "  then it is announced again, with the new firmware and its stored settings.\n"
           "  Velocore queries: 0x13 gives 0x11 (one interface: MAC at 18, IPv4 at 24), 0x21 gives 0x20\n"
           "  (clock state at 8), 0x81/0x83/0x85 give 0x80/0x82/0x84 (sample rate, encoding, pull-up\n"
           "  as u32 at 12), 0x1008 gives 0x1009 (lock at 8), 0x63 (identify) gives 0x62.\n"
           "  Codes and types the device does not know go unanswered.\n"
           "  Metering: while a client subscribes to a device's metering, the device sends a message\n"
           "  (Velocore, format 1, one byte per channel) every meter-ms. Levels move between about -36\n"
           "  and 0 dB unless fixed with \"levels\"; a muted device sends 254 (no signal).\n";
}

// The single line behind "info", made of KEY=VALUE fields after the name. Settings and faults are
// read from the device at the time of the call, so earlier "setting" and "fault" commands show.
// Online and announced come from the hosting side and are separate, because a fault can keep an
// online device unannounced.
std::string Simulation::describe (const Hosted& hosted) const
{
    const auto& device = *hosted.device;
    const auto& s = device.settings();
    return device.name() + " model=" + sim::devices::modelInfo (s.model).key + " firmware=" + s.firmware.text()
           + " factory-firmware=" + s.factoryFirmware.text() + " sample-rate=" + std::to_string (s.sampleRate)
           + " encoding=" + std::to_string (s.encoding) + " pull-up=" + std::to_string (s.pullUp) + " clock="
           + std::to_string (s.clockState) + " lock=" + (s.locked ? "1" : "0") + " mac=" + sim::devices::macText (s.mac)
           + " ip=" + sim::devices::ipText (s.ip) + " online=" + (hosted.online ? "1" : "0")
           + " announced=" + (hosted.announced ? "1" : "0") + " identified=" + std::to_string (device.identifyCount())
           + " faults=" + sim::devices::describeFaults (s.faults);
}

// Takes one input line and returns one answer that begins with "ok" or "error", the ctlmon service
// wording its own. Commands that need no existing device are dealt with first; the others are
// checked for a known verb and a known device, then passed to deviceCommand. An empty line gives
// an empty verb and is answered as an unknown command.
std::string Simulation::command (const std::string& line)
{
    std::istringstream in (line);
    std::string verb, name;
    in >> verb;
    if (verb == "list")
    {
        std::string out = "ok list";
        for (const auto& hosted : devices)
            out += " " + hosted->device->name() + ":" + sim::devices::modelInfo (hosted->device->model()).key + ":"
                   + hosted->device->firmware().text() + ":" + (hosted->online ? "online" : "offline");
        return out;
    }
    if (verb == "ctlmon")
    {
        std::string rest;
        // Takes the rest of the line unsplit, since the local service reads its own words. The
        // blanks after "ctlmon" are still in front and are cut off below; with nothing left, the
        // service gets an empty command.
        std::getline (in, rest);
        const auto start = rest.find_first_not_of (' ');
        return ctlmon.command (start == std::string::npos ? "" : rest.substr (start));
    }
    if (verb == "record")
    {
        std::string value;
        in >> value;
        // Tested before the assignment, so a wrong word leaves recording as it was.
        if (value != "on" && value != "off")
            return "error record takes on or off";
        config.record = value == "on";
        return "ok record " + value;
    }
    // Without a name the condition fails and the line runs on to the verb table, which does not
    // hold "unsolicited", so the answer is an unknown command.
    if (verb == "unsolicited" && in >> name)
    {
        // The online state is not looked at, so a device that has left can still be made to send a
        // report.
        if (Hosted* hosted = find (name))
        {
            ctlmon.relayStatus (name, hosted->device->stateReport());
        }
        else
        {
            // A device nobody announced or set up.
            sim::devices::VeloDevice stranger (name, sim::devices::defaultSettings (sim::devices::Model::plindar, 0));
            // The stranger exists only for this one report. It never joins the device list, so a
            // later command with its name still finds no device.
            ctlmon.relayStatus (name, stranger.stateReport());
        }
        return "ok unsolicited " + name;
    }
    // Every verb that deviceCommand handles must be listed here, or it is refused before reaching
    // its branch.
    static const char* const deviceVerbs[] = { "info",  "fault", "clear", "setting", "levels",  "set",  "get",
                                               "block", "temps", "leave", "return",  "restart", "label" };
    // Looked up before the name is read, so a mistyped verb is called unknown even when the name
    // is missing too.
    if (std::find (std::begin (deviceVerbs), std::end (deviceVerbs), verb) == std::end (deviceVerbs))
        return "error unknown command: " + line;
    if (! (in >> name))
        return "error " + verb + " needs a device name";
    Hosted* hosted = find (name);
    if (hosted == nullptr)
        return "error no device " + name;
    // The stream goes along with its position just behind the name, and deviceCommand reads the
    // remaining words from there.
    return deviceCommand (verb, *hosted, in);
}

// Runs one verb on a device that is known to exist. Each branch reads its own words and returns;
// where reading the word is part of the branch's condition, a missing one falls through to the
// last line. "fault NAME" without a fault thus ends as a missing value.
std::string Simulation::deviceCommand (const std::string& verb, Hosted& hosted, std::istringstream& in)
{
    auto& device = *hosted.device;
    const std::string& name = device.name();
    std::string word, error;
    if (verb == "info")
        return "ok info " + describe (hosted);
    if ((verb == "fault" || verb == "clear") && in >> word)
    {
        const bool on = verb == "fault";
        // Only "clear" knows "all", and it replaces the whole set with a fresh one. For "fault",
        // the word "all" goes to applyFault like any other.
        if (! on && word == "all")
            device.faults() = sim::devices::Faults();
        else if (! sim::devices::applyFault (device.faults(), word, on, error))
            return "error " + error;
        // Reached only when the change was accepted, so a refused fault touches neither the
        // routing side nor the announcement.
        syncRouting (hosted);
        // A device that has left, or is away for a restart, must not be brought back by a change
        // of its faults.
        if (hosted.online)
            goOnline (hosted); // announced or not, as the faults now say
        return "ok faults " + name + " " + sim::devices::describeFaults (device.faults());
    }
    if (verb == "setting" && in >> word)
    {
        // Splits at the first '=', so a value may hold more of them. "lock=1" gives the key "lock"
        // and the value "1"; "lock=" gives an empty value, which is left to applySetting to judge.
        const auto equals = word.find ('=');
        if (equals == std::string::npos)
            return "error setting takes KEY=VALUE";
        if (! sim::devices::applySetting (device.settings(), word.substr (0, equals), word.substr (equals + 1), error))
            return "error " + error;
        syncRouting (hosted);
        // The same rule as for faults: the new setting is carried to an online device at once,
        // while one that is away stays away.
        if (hosted.online)
            goOnline (hosted);
        return "ok setting " + name + " " + word;
    }
    if (verb == "levels")
    {
        // Collected in full before the device is touched, so one bad word leaves the earlier
        // levels in force.
        std::vector<uint8_t> levels;
        while (in >> word)
        {
            uint8_t b = 0;
            // Accepted only as the first word. In "levels NAME 5 auto" it is tried as a byte and
            // refused.
            if (word == "auto" && levels.empty())
            {
                device.clearFixedLevels();
                return "ok levels " + name + " auto";
            }
            if (! byteValue (word, b))
                return "error levels takes auto or bytes 0 to 255: " + word;
            levels.push_back (b);
        }
        // Without this, a line with no levels would hand the device an empty list.
        if (levels.empty())
            return "error levels takes auto or bytes 0 to 255";
        device.setFixedLevels (levels);
        return "ok levels " + name + " " + std::to_string (levels.size());
    }
    if (verb == "set" || verb == "get")
    {
        uint8_t id = 0, value = 0;
        std::string valueWord;
        // The second word is read only for "set", as the tests stop at the first that decides. For
        // "get", value stays 0 and is not used.
        if (! (in >> word) || ! byteValue (word, id)
            || (verb == "set" && (! (in >> valueWord) || ! byteValue (valueWord, value))))
            return "error " + verb + " takes a parameter id" + (verb == "set" ? " and a value" : "") + " (bytes)";
        if (verb == "get")
        {
            // The id indexes the parameter block below, and a byte can go past its end, so it is
            // held to the last parameter first.
            if (id > sim::devices::param::last)
                return "error no parameter " + word;
            // Gives the reported byte, which can differ from the one set: id 4 reads 128 while the
            // device is muted, as the behaviour text says. The id is answered in decimal, so
            // "0x1c" comes back as 28.
            return "ok get " + name + " " + std::to_string (id) + " "
                   + std::to_string (device.reportedParameters()[id]);
        }
        // Empty when the device refuses the value. Otherwise it is the value now held, which the
        // answer gives in place of the one asked for: main gain ends at 42, so 50 is answered with
        // 42.
        const auto held = device.setParameter (id, value);
        if (! held)
            return "error refused " + name + " " + std::to_string (id) + " " + std::to_string (value);
        return "ok set " + name + " " + std::to_string (id) + " " + std::to_string (*held);
    }
    if (verb == "block")
    {
        const auto block = device.reportedParameters();
        return "ok block " + name + " " + hexOf (block.data(), block.size());
    }
    if (verb == "temps")
    {
        uint8_t b[4];
        // All four bytes must be read before the device is changed, so a short or bad line leaves
        // its temperatures alone.
        for (auto& v : b)
            if (! (in >> word) || ! byteValue (word, v))
                return "error temps takes four bytes: status, digital, analog, auxiliary";
        // The order is status, digital, analog, auxiliary. Readings are in half degrees, so 45
        // degrees C is given as 90.
        device.setTemperatures (b[0], b[1], b[2], b[3]);
        return "ok temps " + name;
    }
    if (verb == "label")
    {
        int channel = 0;
        // May be null, and is tested below before its channels are counted.
        auto* routed = routing.findDevice (name);
        // The test for less than 1 comes before the cast, since a negative channel turned into a
        // size would be huge. With eight channels, 1 to 8 pass and 0 and 9 are refused.
        if (! (in >> channel >> word) || routed == nullptr || channel < 1 || (size_t) channel > routed->channels.size())
            return "error label takes a channel of the device and a name";
        // Channels are counted from 1 on the command line and from 0 in the vector, so channel 1
        // is element 0.
        routed->channels[(size_t) channel - 1].label = word;
        return "ok label " + name + " " + std::to_string (channel) + " " + word;
    }
    if (verb == "leave" || verb == "return")
    {
        // Comes first for both verbs. A return still pending from a restart would otherwise bring
        // a device back after it was told to leave.
        cancelReturn (hosted);
        if (verb == "leave")
            goOffline (hosted);
        else
            goOnline (hosted);
        return "ok " + verb + " " + name;
    }
    if (verb == "restart")
    {
        // The answer is given when the restart begins and does not wait for the device to come
        // back; that is reported later by a "device:" line.
        beginRestart (hosted);
        return "ok restart " + name;
    }
    // Reached by a listed verb whose word was missing, and by a verb that is in the table but has
    // no branch here.
    return "error unknown command or missing value: " + verb;
}

} // namespace sim::program
