// Error codes: their names and descriptions, the mapping of system error
// numbers and of protocol status words, and their texts.
#include "kit/error.h"

#include "kit/format.h"

// One row per error code, generated from KIT_ERROR_LIST so that the code, its name and its text
// cannot drift apart.
typedef struct error_row
{
    kit_error code;
    const char* name;
    const char* description;
} error_row;

// In code order; the row without a name ends the table.
static const error_row k_error_rows[] = {
#define KIT_ERROR_ROW(name, value, description) {KIT_##name, #name, description},
    KIT_ERROR_LIST(KIT_ERROR_ROW)
#undef KIT_ERROR_ROW
        {KIT_ERROR_COUNT, nullptr, nullptr},
};
// The extra one is the end row. Adding an error to the list without raising KIT_ERROR_COUNT to
// match stops the build here.
static_assert(sizeof k_error_rows / sizeof k_error_rows[0] == KIT_ERROR_COUNT + 1,
              "the error list is numbered from 0 without gaps");

// Several numbers may share a code, so the mapping only works from number to code.
typedef struct system_row
{
    kit_error code;
    uint32_t number;
} system_row;

// Searched in this order; the sentinel row (code KIT_ERROR_COUNT) ends it.
static const system_row k_system_rows[] = {
    {KIT_SUCCESS, 0},
    {KIT_INVALIDPARAMETER, 87},
    {KIT_INVALIDPARAMETER, 10022},
    {KIT_INVALIDPARAMETER, 123},
    {KIT_NOMEMORY, 14},
    {KIT_NOMEMORY, 8},
    {KIT_INTERRUPTED, 192},
    {KIT_INTERRUPTED, 10004},
    {KIT_NOTSUPPORTED, 10045},
    {KIT_TIMEDOUT, 10060},
    {KIT_TIMEDOUT, 10035},
    {KIT_NOTFOUND, 2},
    {KIT_NOTFOUND, 3},
    {KIT_NOTFOUND, 1060},
    {KIT_NOTFOUND, 0xE000020B},
    {KIT_ACCES, 5},
    {KIT_ACCES, 10013},
    {KIT_ADDRINUSE, 10048},
    {KIT_ADDRNOTAVAIL, 10049},
    {KIT_AFNOSUPPORT, 10047},
    {KIT_ALREADY, 10037},
    {KIT_ALREADY, 5010},
    {KIT_CONNABORTED, 10053},
    {KIT_CONNREFUSED, 10061},
    {KIT_CONNRESET, 10054},
    {KIT_DESTADDRREQ, 10039},
    {KIT_FAULT, 10014},
    {KIT_HOSTUNREACH, 10065},
    {KIT_INPROGRESS, 10036},
    {KIT_ISCONN, 10056},
    {KIT_MFILE, 10024},
    {KIT_MSGSIZE, 10040},
    {KIT_NETDOWN, 10050},
    {KIT_NETRESET, 10052},
    {KIT_NETUNREACH, 10051},
    {KIT_NETUNREACH, 67},
    {KIT_NETUNREACH, 1232},
    {KIT_NETUNREACH, 1231},
    {KIT_NETUNREACH, 31},
    {KIT_NOBUFS, 10055},
    {KIT_NODATA, 11004},
    {KIT_NOPROTOOPT, 10042},
    {KIT_NORECOVERY, 11003},
    {KIT_NOTCONN, 10057},
    {KIT_NOTINITIALISED, 10093},
    {KIT_NOTSOCK, 10038},
    {KIT_PROTONOSUPPORT, 10043},
    {KIT_PROTOTYPE, 10041},
    {KIT_SHUTDOWN, 10058},
    {KIT_SOCKTNOSUPPORT, 10044},
    {KIT_TRYAGAIN, 11002},
    {KIT_NOTRUNNING, 0x800706D9},
    {KIT_ERROR_COUNT, 0},
};

// Searches instead of indexing by code, so a value outside the list gives null rather than a read
// past the table. KIT_ERROR_COUNT gives null too, because the loop stops at the row that carries
// it.
static const error_row* find_error_row(kit_error code)
{
    for (const error_row* row = k_error_rows; row->name != nullptr; ++row)
    {
        if (row->code == code)
            return row;
    }
    return nullptr;
}

const char* kit_error_get_name(kit_error code)
{
    const error_row* row = find_error_row(code);
    return row ? row->name : nullptr;
}

const char* kit_error_get_description(kit_error code)
{
    const error_row* row = find_error_row(code);
    return row ? row->description : nullptr;
}

kit_error kit_error_from_system(uint32_t number)
{
    // The end test has to use the code, since the end row's number 0 is also that of the success
    // row.
    for (const system_row* row = k_system_rows; row->code < KIT_ERROR_COUNT; ++row)
    {
        // A wrapped error (0x8007xxxx) maps like the bare number, so small rows
        // match the low 16 bits; but row 0 only matches a real 0, or any
        // failure whose low half happens to be zero would read as success.
        bool matches;
        // Traced: 0x80070005 has low half 5 and gives KIT_ACCES; 0x80070000 matches no row and
        // ends as KIT_SYSTEM. Rows above 0xFFFF, such as 0x800706D9, need the whole number to
        // match.
        if (row->number == 0)
            matches = number == 0;
        else if (row->number <= 0xFFFF)
            matches = row->number == (number & 0xFFFF);
        else
            matches = row->number == number;
        if (matches)
            return row->code;
    }
    return KIT_SYSTEM;
}

kit_error kit_error_from_vgcp_status(uint16_t status)
{
    // The code is in bits 4 to 14; the low four bits and the top bit are ignored. 0x0600 gives 96
    // and so KIT_POLICY, while 0x8010 gives 1 and so KIT_VERSION.
    switch ((status >> 4) & 0x7FF)
    {
    case 0:
        return KIT_SUCCESS;
    case 1:
        return KIT_VERSION;
    case 2:
        return KIT_MSGSIZE;
    case 3:
        return KIT_NOTSUPPORTED;
    case 15:
        return KIT_INVALIDSTATE;
    case 16:
        return KIT_INVALIDDATA;
    case 17:
        return KIT_MSGSIZE;
    case 96:
        return KIT_POLICY;
    // Codes without a case of their own, such as 4 to 14, end up here, so an unknown status never
    // reads as success.
    default:
        return KIT_FAULT;
    }
}

// The buffer must hold KIT_ERROR_TEXT_SIZE characters, as no size is passed in. It is also the
// return value, so the call can stand directly in an argument list.
char* kit_error_to_string(kit_error code, char* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    if (code == KIT_SUCCESS)
    {
        kit_strlcpy(buffer, "success", KIT_ERROR_TEXT_SIZE);
        return buffer;
    }
    if (code == KIT_SYSTEM)
    {
        // KIT_SYSTEM does not carry the system's number, so it is fetched at this moment. Make the
        // text soon after the failure, before another system call can replace that number.
        uint32_t number = kit_error_last_system();
        kit_snprintf(buffer, KIT_ERROR_TEXT_SIZE, "System error: %s: (0x%04x)", kit_error_system_message(number),
                     number);
        return buffer;
    }
    // Hex is padded to four digits: code 10 prints as 0x000a, followed by its name.
    kit_snprintf(buffer, KIT_ERROR_TEXT_SIZE, "%s: (0x%04x=%s)", kit_error_get_description(code), (unsigned)code,
                 kit_error_get_name(code));
    return buffer;
}
