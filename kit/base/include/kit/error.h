// The kit's error code: every kit operation returns one; values travel through
// out-parameters. 0 is success.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t kit_error;

// Every code once: name, value and description. The enum, the names and the
// descriptions are all made from this list.
#define KIT_ERROR_LIST(X)                              \
    X(SUCCESS, 0, "success")                           \
    X(DONE, 1, "operation done")                       \
    X(SYSTEM, 2, "system-specific error")              \
    X(INVALIDPARAMETER, 3, "invalid parameter")        \
    X(INVALIDDATA, 4, "invalid data")                  \
    X(INVALIDSTATE, 5, "invalid state")                \
    X(NOMEMORY, 6, "out of memory")                    \
    X(INTERRUPTED, 7, "interrupted")                   \
    X(TRUNCATED, 8, "message truncated")               \
    X(NOTSUPPORTED, 9, "operation not supported")      \
    X(TIMEDOUT, 10, "operation timed out")             \
    X(NOTFOUND, 11, "object or item not found")        \
    X(DNSSDFAIL, 12, "DNS-SD system failed")           \
    X(RANGE, 13, "data out of range")                  \
    X(POLICY, 14, "administrative policy violation")   \
    X(VERSION, 15, "unsupported version")              \
    X(CANCELLED, 16, "cancelled")                      \
    X(CLOSING, 17, "resource is closing")              \
    X(ACCES, 18, "access denied")                      \
    X(ADDRINUSE, 19, "address in use")                 \
    X(ADDRNOTAVAIL, 20, "address not available")       \
    X(AFNOSUPPORT, 21, "address family not supported") \
    X(ALREADY, 22, "operation already in progress")    \
    X(BADF, 23, "bad descriptor")                      \
    X(CONNABORTED, 24, "connection aborted")           \
    X(CONNREFUSED, 25, "connection refused")           \
    X(CONNRESET, 26, "connection reset")               \
    X(DESTADDRREQ, 27, "destination address required") \
    X(FAULT, 28, "fault")                              \
    X(HOSTUNREACH, 29, "host unreachable")             \
    X(INPROGRESS, 30, "operation in progress")         \
    X(ISCONN, 31, "already connected")                 \
    X(MFILE, 32, "too many open sockets")              \
    X(MSGSIZE, 33, "message too long")                 \
    X(NETDOWN, 34, "network down")                     \
    X(NETRESET, 35, "network reset")                   \
    X(NETUNREACH, 36, "network unreachable")           \
    X(NOBUFS, 37, "no buffers")                        \
    X(NODATA, 38, "no data")                           \
    X(NODEV, 39, "no such device")                     \
    X(NOPROTOOPT, 40, "protocol option not available") \
    X(NORECOVERY, 41, "non-recoverable failure")       \
    X(NOTCONN, 42, "not connected")                    \
    X(NOTINITIALISED, 43, "not initialised")           \
    X(NOTSOCK, 44, "not a socket")                     \
    X(PROTONOSUPPORT, 45, "protocol not supported")    \
    X(PROTOTYPE, 46, "wrong protocol type")            \
    X(SHUTDOWN, 47, "socket shut down")                \
    X(SOCKTNOSUPPORT, 48, "socket type not supported") \
    X(TRYAGAIN, 49, "try again")                       \
    X(NOTRUNNING, 50, "service not running")           \
    X(BANDWIDTH_EXCEEDED, 51, "bandwidth exceeded")    \
    X(NOT_READY, 52, "not ready")                      \
    X(DATATOOLONG, 53, "data too long")

enum
{
#define KIT_ERROR_ENUM(name, value, description) KIT_##name = value,
    KIT_ERROR_LIST(KIT_ERROR_ENUM)
#undef KIT_ERROR_ENUM
        KIT_ERROR_COUNT
};

// Size of the caller buffer that kit_error_to_string fills.
enum
{
    KIT_ERROR_TEXT_SIZE = 513
};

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
