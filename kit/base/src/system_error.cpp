// System error numbers: errno values are kept in the Windows/Winsock numbering
// that the kit's mapping table is written in, and each thread remembers the
// number of its last failure so that a later text can describe it.
#include "kit/error.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

#include "kit/format.h"

typedef struct errno_row
{
    int err;
    uint32_t number;
} errno_row;

// Searched in order both ways: the first row of a number gives its errno.
static const errno_row k_errno_rows[] = {
    {0, 0},
    {ENOENT, 2},
    {EPERM, 5},
    {ENOMEM, 8},
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {EWOULDBLOCK, 10035},
    {EAGAIN, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, 10051},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

// An errno value without a Windows counterpart is kept as this base plus the
// value: its low 16 bits lie above every row of the mapping table, so it maps
// to SYSTEM, and its text is still the errno's own.
static const uint32_t k_unmapped_errno_base = 0x2000E000u;
static const uint32_t k_unmapped_errno_limit = 0x2000FFFFu;

enum
{
    k_message_size = 1024
};

static thread_local uint32_t t_last_system = 0;
static thread_local char t_message[k_message_size];

uint32_t kit_errno_to_system(int err)
{
    for (const errno_row& row : k_errno_rows)
    {
        if (row.err == err)
            return row.number;
    }
    if (err < 0 || (uint32_t)err > k_unmapped_errno_limit - k_unmapped_errno_base)
        return k_unmapped_errno_base;
    return k_unmapped_errno_base + (uint32_t)err;
}

static bool system_to_errno(uint32_t number, int* err)
{
    for (const errno_row& row : k_errno_rows)
    {
        if (row.number == number)
        {
            *err = row.err;
            return true;
        }
    }
    if (number > k_unmapped_errno_base && number <= k_unmapped_errno_limit)
    {
        *err = (int)(number - k_unmapped_errno_base);
        return true;
    }
    return false;
}

// A non-blocking socket reports "would block" at the end of every drain, so
// the last mapping is kept per thread instead of walking both tables again.
static thread_local int t_mapped_errno = -1;
static thread_local uint32_t t_mapped_number = 0;
static thread_local kit_error t_mapped_error = KIT_SUCCESS;

kit_error kit_error_from_errno(int err)
{
    if (err != t_mapped_errno)
    {
        t_mapped_number = kit_errno_to_system(err);
        t_mapped_error = kit_error_from_system(t_mapped_number);
        t_mapped_errno = err;
    }
    t_last_system = t_mapped_number;
    return t_mapped_error;
}

uint32_t kit_error_last_system(void)
{
    return t_last_system;
}

void kit_error_set_last_system(uint32_t number)
{
    t_last_system = number;
}

// Texts of the resolver's numbers, which have no errno value.
static const char* resolver_message(uint32_t number)
{
    switch (number)
    {
    case 11001:
        return gai_strerror(EAI_NONAME);
    case 11002:
        return gai_strerror(EAI_AGAIN);
    case 11003:
        return gai_strerror(EAI_FAIL);
    case 11004:
        return gai_strerror(EAI_NODATA);
    default:
        return nullptr;
    }
}

const char* kit_error_system_message(uint32_t number)
{
    t_message[0] = '\0';
    if (number == 0)
        return t_message;

    int err = 0;
    if (system_to_errno(number, &err))
    {
        // The GNU strerror_r may return a static text instead of filling ours.
        const char* text = strerror_r(err, t_message, sizeof t_message);
        if (text != t_message)
            kit_strlcpy(t_message, text, sizeof t_message);
        return t_message;
    }
    const char* text = resolver_message(number);
    if (text != nullptr)
        kit_strlcpy(t_message, text, sizeof t_message);
    else if (number == 10093)
        kit_strlcpy(t_message, "Network stack not initialised", sizeof t_message);
    else
        kit_snprintf(t_message, sizeof t_message, "Unknown system error %u", number);
    return t_message;
}
