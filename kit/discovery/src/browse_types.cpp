// The DNS-SD types of the browse type bits 0 to 5. Only CtlMon devices are
// browsed by this system, so only their row has handlers.
#include "adhoc_browse_internal.h"

const db_browse_type db_browse_types[DB_ADHOC_TYPE_COUNT] = {
    {"media device", 0, "_velonet-arc", "_velonet-arc._udp.", nullptr, nullptr, DB_ADHOC_NAME_SIZE},
    {"media channel", 0, "_velonet-chan", "_velonet-chan._udp.", nullptr, nullptr, DB_ADHOC_NAME_SIZE},
    {"ctlmon device", 0, "_velonet-cmc", "_velonet-cmc._udp.", db__adhoc_browse_ctlmon_device_resolved,
     db__adhoc_browse_ctlmon_device_lost, 32},
    {"safe mode", 0, "_velo-safe", "_velo-safe._udp.", nullptr, nullptr, DB_ADHOC_NAME_SIZE},
    {"upgrade mode", 0, "_velo-upgr", "_velo-upgr._udp.", nullptr, nullptr, DB_ADHOC_NAME_SIZE},
    {"host device", 1, "_velonet-host", "_velonet-host._tcp.", nullptr, nullptr, DB_ADHOC_NAME_SIZE},
};
