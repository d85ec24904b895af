// The kit's error code: every kit operation returns one; values travel through
// out-parameters. 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t kit_error;

enum
{
    KIT_SUCCESS = 0,
    KIT_DONE = 1,
    KIT_SYSTEM = 2,
    KIT_INVALIDPARAMETER = 3,
    KIT_INVALIDDATA = 4,
    KIT_INVALIDSTATE = 5,
    KIT_NOMEMORY = 6,
    KIT_INTERRUPTED = 7,
    KIT_TRUNCATED = 8,
    KIT_NOTSUPPORTED = 9,
    KIT_TIMEDOUT = 10,
    KIT_NOTFOUND = 11,
    KIT_DNSSDFAIL = 12,
    KIT_RANGE = 13,
    KIT_POLICY = 14,
    KIT_VERSION = 15,
    KIT_CANCELLED = 16,
    KIT_CLOSING = 17,
    KIT_ACCES = 18,
    KIT_ADDRINUSE = 19,
    KIT_ADDRNOTAVAIL = 20,
    KIT_AFNOSUPPORT = 21,
    KIT_ALREADY = 22,
    KIT_BADF = 23,
    KIT_CONNABORTED = 24,
    KIT_CONNREFUSED = 25,
    KIT_CONNRESET = 26,
    KIT_DESTADDRREQ = 27,
    KIT_FAULT = 28,
    KIT_HOSTUNREACH = 29,
    KIT_INPROGRESS = 30,
    KIT_ISCONN = 31,
    KIT_MFILE = 32,
    KIT_MSGSIZE = 33,
    KIT_NETDOWN = 34,
    KIT_NETRESET = 35,
    KIT_NETUNREACH = 36,
    KIT_NOBUFS = 37,
    KIT_NODATA = 38,
    KIT_NODEV = 39,
    KIT_NOPROTOOPT = 40,
    KIT_NORECOVERY = 41,
    KIT_NOTCONN = 42,
    KIT_NOTINITIALISED = 43,
    KIT_NOTSOCK = 44,
    KIT_PROTONOSUPPORT = 45,
    KIT_PROTOTYPE = 46,
    KIT_SHUTDOWN = 47,
    KIT_SOCKTNOSUPPORT = 48,
    KIT_TRYAGAIN = 49,
    KIT_NOTRUNNING = 50,
    KIT_BANDWIDTH_EXCEEDED = 51,
    KIT_NOT_READY = 52,
    KIT_DATATOOLONG = 53,
    KIT_ERROR_COUNT = 54
};

// Size of the caller buffer that kit_error_to_string fills.
enum { KIT_ERROR_TEXT_SIZE = 513 };

// Name and description of a code; null for a number outside the table.
const char* kit_error_get_name(kit_error code);
const char* kit_error_get_description(kit_error code);

// The text of a code in a caller buffer of KIT_ERROR_TEXT_SIZE bytes; returns
// the buffer. SYSTEM describes the calling thread's last system error.
char* kit_error_to_string(kit_error code, char* buffer);

// The message text of a system error number (the empty text for 0), in a
// buffer of the calling thread that its next call overwrites.
const char* kit_error_system_message(uint32_t number);

// Maps a system error number (Windows/Winsock numbering) onto a kit_error;
// a number the mapping table does not hold gives SYSTEM.
kit_error kit_error_from_system(uint32_t number);

// Maps a protocol status word by its code field, bits 4 to 14.
kit_error kit_error_from_vgcp_status(uint16_t status);

// The Windows/Winsock number that the mapping table uses for an errno value
// (for example ECONNRESET 10054, EAGAIN 10035). An errno value without a
// Windows counterpart gets a number of its own that maps to SYSTEM.
uint32_t kit_errno_to_system(int err);

// Records err (translated) as the calling thread's last system error and maps
// it: the call every failing system call of the kit reports through, so that a
// later SYSTEM text describes this failure.
kit_error kit_error_from_errno(int err);

// The calling thread's last system error number, as kit_errno_to_system
// translated it, and its setter.
uint32_t kit_error_last_system(void);
void kit_error_set_last_system(uint32_t number);
