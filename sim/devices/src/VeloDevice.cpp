/*
 * Answers monitoring requests in place of one simulated audio device. receive() tells two
 * protocols apart by vendor id, drops what a fault silences, has vendorReplies() or
 * velocoreReplies() build the bodies, and wraps each in a numbered message. Settings live in the
 * working block, beside a stored one that restart() loads back; mute and the stored calibration
 * trims are kept outside both. A firmware change is merely noted as pending and takes effect when
 * the caller sees the restart flag and calls restart().
 */
#include "sim/devices/VeloDevice.h"

#include <algorithm>
#include <cmath>

#include "sim/ctlmon/Device.h"
#include "sim/devices/VendorWire.h"

namespace sim::devices
{

namespace
{
// The temperature alarm: digital sensor high, analog critical, auxiliary raised.
constexpr uint8_t alarmStatus = 0x1E;
// Each byte is twice the temperature. The status has no entry here, so temperatureByte() reads
// index which - 1.
constexpr uint8_t alarmTemperatures[3] = { 160, 144, 128 }; // 80, 72 and 64 °C

constexpr uint16_t strayCode = 0x7F;

void copyCalibration (const ParameterBlock& from, std::array<uint8_t, 8>& to)
{
    std::copy_n (from.begin() + param::calibrationTrim, 8, to.begin());
}

void restoreCalibration (const std::array<uint8_t, 8>& from, ParameterBlock& to)
{
    std::copy (from.begin(), from.end(), to.begin() + param::calibrationTrim);
}
}

// The initialisers read the members, not the parameters already moved from, so deviceName and
// setup must be declared before the members built from them.
VeloDevice::VeloDevice (std::string name, DeviceSettings settings)
    : deviceName (std::move (name)),
      deviceId (sim::ctlmon::idForName (deviceName)),
      setup (std::move (settings)),
      working (defaultParameters (setup.model)),
      stored (working)
{
    copyCalibration (working, storedCalibration);
}

sim::ctlmon::Message VeloDevice::message (Bytes body, const sim::ctlmon::Id& vendor, uint16_t type)
{
    sim::ctlmon::Message m;
    m.type = type;
    m.seqnum = nextSeqnum++;
    // Zero is skipped when the counter wraps, so no message built after a wrap carries it.
    if (nextSeqnum == 0)
        nextSeqnum = 1;
    m.process = process();
    m.source = deviceId;
    m.vendor = vendor;
    m.body = std::move (body);
    return m;
}

// Another vendor's message gives an empty Outgoing. The no-answer fault is checked before a reply
// function runs, so an ignored request changes no state either.
Outgoing VeloDevice::receive (const sim::ctlmon::Message& request)
{
    Outgoing out;
    const bool fromMaker = request.vendor == makerVendorId();
    const bool fromVelocore = request.vendor == velocoreVendorId();
    std::vector<Bytes> bodies;
    uint16_t requestType = 0;
    if (fromMaker)
    {
        vendor::Body body;
        Bytes padded;
        if (! vendor::read (request.body, body, padded) || setup.faults.ignores (false, body.code))
            return out;
        bodies = vendorReplies (request.body, out);
    }
    else if (fromVelocore)
    {
        velocore::Header header;
        if (! velocore::read (request.body, header) || setup.faults.ignores (true, header.type))
            return out;
        requestType = header.type;
        bodies = velocoreReplies (request.body);
    }
    for (auto& body : bodies)
    {
        // Faults distort the finished body, after the request has taken effect: a set whose answer
        // is malformed still holds.
        malform (body, fromVelocore, requestType);
        const int copies = setup.faults.duplicateReplies ? 2 : 1;
        // Built once and pushed once or twice, so that a duplicate carries the same sequence
        // number as the first copy.
        const auto sent = message (std::move (body), request.vendor, request.type);
        for (int i = 0; i < copies; ++i)
            out.messages.push_back (sent);
    }
    out.delay = setup.faults.replyDelay;
    return out;
}

void VeloDevice::malform (Bytes& body, bool velocore, uint16_t requestType) const
{
    switch (setup.faults.malformed)
    {
        case Malformation::none:
            return;
        case Malformation::shortBody:
            body.resize (std::min<size_t> (body.size(), 6));
            return;
        case Malformation::wrongCode:
            if (velocore)
                velocore::putU16 (body, 2, strayCode);
            else
                body[0] = 0, body[1] = (uint8_t) strayCode;
            return;
        case Malformation::wrongKind:
            // A Velocore answer that names the request's type instead of its own.
            if (velocore)
                velocore::putU16 (body, 2, requestType);
            else
                body[2] = 0, body[3] = (uint8_t) vendor::refused;
            return;
    }
}

// Expects a body that receive() has already parsed, so this second read is not checked.
// request.payload points into padded, which must live as long as request.
std::vector<Bytes> VeloDevice::vendorReplies (const Bytes& requestBody, Outgoing& out)
{
    vendor::Body request;
    Bytes padded;
    vendor::read (requestBody, request, padded);
    switch (request.code)
    {
        case vendor::description: {
            Bytes reply = vendor::reply (vendor::description, vendor::accepted);
            vendor::put (reply, 4, (uint8_t) setup.model);
            vendor::put (reply, 5, setup.firmware.major);
            vendor::put (reply, 6, setup.firmware.minor);
            return { reply };
        }
        case vendor::fullState: {
            Bytes reply = vendor::reply (vendor::fullState, vendor::accepted);
            const auto block = reportedParameters();
            // Parameter ids double as body offsets, so the block keeps its positions; what lies
            // below param::first is the header from reply().
            std::copy (block.begin() + param::first, block.end(), reply.begin() + param::first);
            return { reply };
        }
        case vendor::setParameter:
            return { setParameterReply (request.argument, request.value) };
        case vendor::saveOrReset:
            return { saveOrResetReply (request.value) };
        case vendor::updateStart:
            upload.start();
            return { vendor::reply (vendor::updateStart, vendor::accepted) };
        case vendor::updateBlock: {
            // For this code the kind field carries the block number; the fault names one number to
            // refuse.
            const bool refuse = setup.faults.rejectBlock && *setup.faults.rejectBlock == request.kind;
            const bool taken = upload.block (request.kind, request.payload, refuse);
            Bytes reply = vendor::reply (vendor::updateBlock, vendor::accepted);
            // The reply's kind says accepted even for a rejected block; the verdict is in byte 7.
            vendor::put (reply, 7, taken ? vendor::blockAccepted : vendor::blockRejected);
            return { reply };
        }
        case vendor::updateEnd: {
            // A sound image becomes pending and asks for a restart, a refused one asks for a
            // restart with a note, and an end with no refusal to report does neither. All three
            // are answered as accepted.
            if (const auto image = upload.end())
            {
                pendingFirmware = imageVersion (*image); // end() takes only an image with its header
                out.restart = true;
            }
            else if (! upload.refusal().empty())
            {
                // Out of update mode without a sound image: the old firmware runs on.
                out.restart = true;
                out.note =
                    "refused the firmware image (" + upload.refusal() + "); restarting on " + setup.firmware.text();
            }
            return { vendor::reply (vendor::updateEnd, vendor::accepted) };
        }
        case vendor::factoryRevert: {
            // Refused while an upload is under way: the device is busy with it.
            if (upload.active())
                return { vendor::reply (vendor::factoryRevert, vendor::refused) };
            pendingFirmware = setup.factoryFirmware;
            out.restart = true;
            return { vendor::reply (vendor::factoryRevert, vendor::accepted) };
        }
        case vendor::temperatures: {
            Bytes reply = vendor::reply (vendor::temperatures, vendor::accepted);
            for (size_t i = 0; i < 4; ++i)
                vendor::put (reply, 4 + i, temperatureByte (i));
            return { reply };
        }
        default:
            return {}; // codes the device does not know go unanswered
    }
}

// Applies the request-side faults, then lets setParameter() judge the byte. With a bound of 14 on
// the main gain, 16 becomes 14 and is answered as accepted with 14; 12 passes unchanged.
Bytes VeloDevice::setParameterReply (uint8_t id, uint8_t value)
{
    // A refused or bounded parameter still changes freely from the simulator's
    // own input (`set`).
    const auto bound = setup.faults.clampedParameters.find (id);
    // Mute bytes share the main gain's id and are commands, not levels: a bound of 14 would turn
    // 128, mute on, into a gain of 14.
    const bool mute = id == param::mainGain && (value == param::muteOn || value == param::muteOff);
    if (bound != setup.faults.clampedParameters.end() && ! mute)
        value = std::min (value, bound->second);
    const auto held = setup.faults.refusedParameters.count (id) != 0 ? std::nullopt : setParameter (id, value);
    Bytes reply = vendor::reply (vendor::setParameter, held ? vendor::accepted : vendor::refused);
    vendor::put (reply, 5, id);
    // A refusal carries the byte still held. An id outside the block has none and gives zero,
    // which also keeps the index within the block.
    vendor::put (reply, 7, held ? *held : (id >= param::first && id <= param::last ? reportedParameters()[id] : 0));
    return reply;
}

// Mute goes into isMuted instead of the block, so the gain under it survives and shows again on
// unmuting. Returns the byte as accepted, possibly clamped, or nothing when refused.
std::optional<uint8_t> VeloDevice::setParameter (uint8_t id, uint8_t value)
{
    const auto accepted = acceptParameter (setup.model, id, value);
    if (! accepted)
        return std::nullopt;
    if (id == param::mainGain && (*accepted == param::muteOn || *accepted == param::muteOff))
        isMuted = *accepted == param::muteOn;
    else if (id == param::storeCalibration)
        copyCalibration (working, storedCalibration);
    else
        working[id] = *accepted;
    return accepted;
}

// Acts on byte 7 of the request and echoes it, also in a refusal. A save in calibration mode is
// skipped but still answered as accepted.
Bytes VeloDevice::saveOrResetReply (uint8_t value)
{
    if (value == vendor::save)
    {
        // In calibration mode the trims are being measured: nothing is stored.
        if (working[param::mode] != 3)
        {
            // The copy may hold trims that were not stored; restart() overwrites them from
            // storedCalibration.
            stored = working;
            storedMuted = isMuted;
        }
    }
    else if (value == vendor::reset)
    {
        // Back to the factory settings, now and after a restart; the stored
        // calibration and the sensors' readings are the device's own.
        ParameterBlock fresh = defaultParameters (setup.model);
        restoreCalibration (storedCalibration, fresh);
        std::copy (working.begin() + param::temperatureStatus, working.end(), fresh.begin() + param::temperatureStatus);
        // Comes after the two copies above, since the old sensor readings are lost with this
        // assignment.
        working = stored = fresh;
        isMuted = storedMuted = false;
    }
    else
    {
        Bytes refusal = vendor::reply (vendor::saveOrReset, vendor::refused);
        vendor::put (refusal, 7, value);
        return refusal;
    }
    Bytes reply = vendor::reply (vendor::saveOrReset, vendor::accepted);
    vendor::put (reply, 7, value);
    return reply;
}

// Each reply echoes the request's value field. A type found neither in the switch nor in the table
// gives no reply.
std::vector<Bytes> VeloDevice::velocoreReplies (const Bytes& requestBody)
{
    velocore::Header request;
    velocore::read (requestBody, request);
    const uint16_t type = velocore::replyTo (request.type);
    switch (request.type)
    {
        case velocore::interfaceQuery: {
            // One interface: 28-byte entry at 12, MAC at 6 and IPv4 address at 12 within it.
            Bytes body = velocore::body (type, request.value, 12 + 28);
            velocore::putU16 (body, 8, 1);
            std::copy (setup.mac.begin(), setup.mac.end(), body.begin() + 12 + 6);
            std::copy (setup.ip.begin(), setup.ip.end(), body.begin() + 12 + 12);
            return { body };
        }
        case velocore::identifyRequest:
            ++identifies;
            return { velocore::body (type, request.value, 8) };
        default:
            break;
    }
    // The queries answered with one value: the reply's size, where the value
    // sits and how wide it is.
    struct ValueReply
    {
        uint16_t query;
        size_t size, offset;
        bool wide;
        uint32_t (*value) (const DeviceSettings&);
    };
    // The lambdas capture nothing, so they convert to plain function pointers; one that reads a
    // narrower field states its uint32_t return to match the pointer type.
    static const ValueReply valueReplies[] = {
        { velocore::clockingQuery, 64, 8, false, [] (const DeviceSettings& s) -> uint32_t { return s.clockState; } },
        { velocore::sampleRateQuery, 16, 12, true, [] (const DeviceSettings& s) { return s.sampleRate; } },
        { velocore::encodingQuery, 16, 12, true, [] (const DeviceSettings& s) -> uint32_t { return s.encoding; } },
        { velocore::pullUpQuery, 32, 12, true, [] (const DeviceSettings& s) { return s.pullUp; } },
        { velocore::lockQuery, 12, 8, false, [] (const DeviceSettings& s) -> uint32_t { return s.locked ? 1 : 0; } },
    };
    for (const auto& row : valueReplies)
    {
        if (row.query != request.type)
            continue;
        Bytes body = velocore::body (type, request.value, row.size);
        if (row.wide)
            velocore::putU32 (body, row.offset, row.value (setup));
        else
            velocore::putU16 (body, row.offset, (uint16_t) row.value (setup));
        return { body };
    }
    return {};
}

// Takes 0 for the status and 1 to 3 for the sensors. The alarm replaces the answer, not the block,
// so the true readings return when the fault is cleared.
uint8_t VeloDevice::temperatureByte (size_t which) const
{
    if (setup.faults.temperatureAlarm)
        return which == 0 ? alarmStatus : alarmTemperatures[which - 1];
    return working[param::temperatureStatus + which];
}

ParameterBlock VeloDevice::reportedParameters() const
{
    ParameterBlock block = working;
    if (isMuted)
        block[param::mainGain] = param::muteOn;
    block[param::storeCalibration] = 0;
    for (size_t i = 0; i < 4; ++i)
        block[param::temperatureStatus + i] = temperatureByte (i);
    return block;
}

void VeloDevice::setTemperatures (uint8_t statusBits, uint8_t digital, uint8_t analog, uint8_t aux)
{
    working[param::temperatureStatus] = statusBits;
    working[param::temperatureDigital] = digital;
    working[param::temperatureAnalog] = analog;
    working[param::temperatureAux] = aux;
}

// Loads the saved settings, drops any unfinished upload and installs the pending firmware. The
// pending version is cleared even when the same-version fault blocks it, so a later restart does
// not install it.
void VeloDevice::restart()
{
    if (pendingFirmware && ! setup.faults.sameVersion)
        setup.firmware = *pendingFirmware;
    pendingFirmware.reset();
    upload = FirmwareUpload();
    ParameterBlock next = stored;
    restoreCalibration (storedCalibration, next);
    // Must run before working is replaced: the sensors go on reading across a restart.
    std::copy (working.begin() + param::temperatureStatus, working.end(), next.begin() + param::temperatureStatus);
    working = next;
    isMuted = storedMuted;
}

// Depends on the time passed in, the settings and the mute state, not on a clock. Fixed levels
// come first and are returned even while muted.
std::vector<uint8_t> VeloDevice::meterLevels (double seconds) const
{
    if (! fixedLevels.empty())
        return fixedLevels;
    const int count = setup.meters > 0 ? setup.meters : meteredChannels (setup.model, working[param::mode]);
    std::vector<uint8_t> levels ((size_t) count, metering::noSignal);
    if (isMuted)
        return levels;
    constexpr double twoPi = 6.283185307179586;
    for (int c = 0; c < count; ++c)
    {
        // A slow swell with a faster flutter on it, each channel out of step.
        const double slow = 12.0 * std::sin (twoPi * (0.35 * seconds + 0.13 * c));
        const double fast = 4.0 * std::sin (twoPi * (2.9 * seconds + 0.37 * c));
        // The sum lies between -36 and -4 dB, which gives bytes 73 to 9.
        levels[(size_t) c] = metering::levelByte (std::min (0.0, -20.0 + slow + fast));
    }
    return levels;
}

// Unasked, so it bypasses receive() and with it the reply faults, delay and duplicates included;
// an alarm still shows in the block.
sim::ctlmon::Message VeloDevice::stateReport()
{
    Bytes body = vendor::reply (vendor::stateReport, vendor::accepted);
    const auto block = reportedParameters();
    std::copy (block.begin() + param::first, block.end(), body.begin() + param::first);
    return message (std::move (body), makerVendorId(), 0xFFFF);
}

} // namespace sim::devices
