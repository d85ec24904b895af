// Thread: the fuzzer's own.
// Every parser of what a device sends, over the same bytes: a maker's status
// body, a Velocore reply and a metering body. libFuzzer hands over a buffer of
// exactly `size` bytes, so AddressSanitizer sees any read past the end.
#include <cstddef>
#include <cstdint>

#include "engine/DeviceRecord.h"
#include "engine/protocol/StatusParser.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    DeviceRecord record;
    record.name = "fuzz";
    const StatusOutcome vendor = parseVendorStatus (record, data, size);
    const StatusOutcome velocore = parseVelocoreStatus (record, data, size);
    // A dropped message leaves exactly one line and answers nothing.
    if ((! vendor.valid && vendor.logLines.size() != 1) || (! velocore.valid && velocore.answersVelocoreType != 0))
        __builtin_trap();

    MeteringLevels levels;
    if (parseMeteringBody (data, size, levels) == KIT_SUCCESS && levels.count > MeteringLevels::maxChannels)
        __builtin_trap();
    return 0;
}
