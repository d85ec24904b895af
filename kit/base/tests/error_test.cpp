/*
 * Pins the error codes to their names, descriptions and source numbers. Three kinds of input are
 * turned into codes: system numbers, status words and errno values. Translating an errno also
 * records the matching system number for the calling thread, and the text for KIT_SYSTEM is built
 * from that record, so a test that reads it has to translate an errno first. The long tables
 * repeat the expected values by hand, so a change to a mapping has to be made here too.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "kit/error.h"

namespace
{

TEST(ErrorNames, EveryCodeHasANameAndADescription)
{
    std::set<std::string> names;
    // Codes run from 0 without gaps, so counting up to KIT_ERROR_COUNT visits each one.
    for (kit_error code = 0; code < KIT_ERROR_COUNT; ++code)
    {
        ASSERT_NE(kit_error_get_name(code), nullptr) << code;
        ASSERT_NE(kit_error_get_description(code), nullptr) << code;
        // The insert reports false for a name already in the set, which catches two codes sharing
        // one name.
        EXPECT_TRUE(names.insert(kit_error_get_name(code)).second) << code;
    }
    // A new code changes this number and also needs a row in the table of known codes below.
    EXPECT_EQ(names.size(), 54u);
}

TEST(ErrorNames, CodesOutsideTheTableHaveNone)
{
    // KIT_ERROR_COUNT is the first value past the table and catches a bound that is off by one,
    // while -1 checks the lower end.
    for (kit_error code : {(kit_error)KIT_ERROR_COUNT, -1, 1000})
    {
        EXPECT_EQ(kit_error_get_name(code), nullptr) << code;
        EXPECT_EQ(kit_error_get_description(code), nullptr) << code;
    }
}

// One expected row. The code is written as a number and not as its KIT_ constant, so renumbering a
// constant cannot silently move the expectation along with it.
struct NamedCode
{
    kit_error code;
    const char* name;
    const char* description;
};

// Every row: a typo in a name or in one of the fixed descriptions shows here.
// The codes without a fixed description (null here) only need one.
TEST(ErrorNames, NamesAndDescriptionsOfKnownCodes)
{
    const NamedCode cases[] = {
        {0, "SUCCESS", "success"},
        {1, "DONE", "operation done"},
        {2, "SYSTEM", "system-specific error"},
        {3, "INVALIDPARAMETER", "invalid parameter"},
        {4, "INVALIDDATA", "invalid data"},
        {5, "INVALIDSTATE", "invalid state"},
        {6, "NOMEMORY", "out of memory"},
        {7, "INTERRUPTED", nullptr},
        {8, "TRUNCATED", "message truncated"},
        {9, "NOTSUPPORTED", "operation not supported"},
        {10, "TIMEDOUT", "operation timed out"},
        {11, "NOTFOUND", "object or item not found"},
        {12, "DNSSDFAIL", "DNS-SD system failed"},
        {13, "RANGE", "data out of range"},
        {14, "POLICY", "administrative policy violation"},
        {15, "VERSION", "unsupported version"},
        {16, "CANCELLED", nullptr},
        {17, "CLOSING", "resource is closing"},
        {18, "ACCES", nullptr},
        {19, "ADDRINUSE", nullptr},
        {20, "ADDRNOTAVAIL", nullptr},
        {21, "AFNOSUPPORT", "address family not supported"},
        {22, "ALREADY", "operation already in progress"},
        {23, "BADF", nullptr},
        {24, "CONNABORTED", nullptr},
        {25, "CONNREFUSED", nullptr},
        {26, "CONNRESET", nullptr},
        {27, "DESTADDRREQ", nullptr},
        {28, "FAULT", "fault"},
        {29, "HOSTUNREACH", nullptr},
        {30, "INPROGRESS", nullptr},
        {31, "ISCONN", nullptr},
        {32, "MFILE", nullptr},
        {33, "MSGSIZE", "message too long"},
        {34, "NETDOWN", nullptr},
        {35, "NETRESET", nullptr},
        {36, "NETUNREACH", nullptr},
        {37, "NOBUFS", "no buffers"},
        {38, "NODATA", "no data"},
        {39, "NODEV", nullptr},
        {40, "NOPROTOOPT", nullptr},
        {41, "NORECOVERY", nullptr},
        {42, "NOTCONN", nullptr},
        {43, "NOTINITIALISED", "not initialised"},
        {44, "NOTSOCK", nullptr},
        {45, "PROTONOSUPPORT", nullptr},
        {46, "PROTOTYPE", nullptr},
        {47, "SHUTDOWN", nullptr},
        {48, "SOCKTNOSUPPORT", nullptr},
        {49, "TRYAGAIN", "try again"},
        {50, "NOTRUNNING", nullptr},
        {51, "BANDWIDTH_EXCEEDED", nullptr},
        {52, "NOT_READY", nullptr},
        {53, "DATATOOLONG", "data too long"},
    };
    // The loop would pass just as well with a row missing, so the number of rows is checked
    // separately.
    EXPECT_EQ(sizeof cases / sizeof cases[0], 54u);
    for (const NamedCode& c : cases)
    {
        EXPECT_STREQ(kit_error_get_name(c.code), c.name);
        // The null has to be skipped, because EXPECT_STREQ would take it as a demand that the
        // description itself be null.
        if (c.description != nullptr)
        {
            EXPECT_STREQ(kit_error_get_description(c.code), c.description);
        }
    }
}

TEST(ErrorText, FormsOfTheText)
{
    // Success is the description alone. Other codes add the number as at least four hexadecimal
    // digits and the name, so 53 appears as 0x0035. A code past the table, here 54 or 0x0036,
    // still gives a text, with "(null)" in place of the description and the name.
    char buffer[KIT_ERROR_TEXT_SIZE];
    EXPECT_STREQ(kit_error_to_string(KIT_SUCCESS, buffer), "success");
    EXPECT_STREQ(kit_error_to_string(KIT_INVALIDPARAMETER, buffer), "invalid parameter: (0x0003=INVALIDPARAMETER)");
    EXPECT_STREQ(kit_error_to_string(KIT_DATATOOLONG, buffer), "data too long: (0x0035=DATATOOLONG)");
    EXPECT_STREQ(kit_error_to_string(KIT_ERROR_COUNT, buffer), "(null): (0x0036=(null))");
}

TEST(ErrorText, SystemTextDescribesTheRecordedFailure)
{
    char buffer[KIT_ERROR_TEXT_SIZE];
    // This call is needed for its side effect: it records 10054 as the last system number, even
    // though the code it returns is not KIT_SYSTEM.
    EXPECT_EQ(kit_error_from_errno(ECONNRESET), KIT_CONNRESET);
    // The number in brackets is the recorded system number, 10054 or 0x2746, and not the value of
    // KIT_SYSTEM. The wording comes from strerror because it differs between platforms.
    std::string expected = std::string("System error: ") + strerror(ECONNRESET) + ": (0x2746)";
    EXPECT_EQ(kit_error_to_string(KIT_SYSTEM, buffer), expected);
}

TEST(ErrorText, SystemMessageOfZeroIsEmpty)
{
    EXPECT_STREQ(kit_error_system_message(0), "");
    // The number is translated back to its errno, so 10061 yields the platform's own text for
    // ECONNREFUSED.
    EXPECT_STREQ(kit_error_system_message(10061), strerror(ECONNREFUSED));
}

// A system number and the code it must give, used by the two tests below. The number is unsigned
// and 32 bits wide because some rows, such as 0xE000020B, have the top bit set.
struct SystemCase
{
    uint32_t number;
    kit_error code;
};

// The whole mapping table, row by row, so a typo in one row shows.
TEST(ErrorFromSystem, EveryRowOfTheTable)
{
    // Several numbers may share a code, as 87, 10022 and 123 do, so a code cannot be turned back
    // into the number it came from.
    const SystemCase cases[] = {
        {0, KIT_SUCCESS},
        {87, KIT_INVALIDPARAMETER},
        {10022, KIT_INVALIDPARAMETER},
        {123, KIT_INVALIDPARAMETER},
        {14, KIT_NOMEMORY},
        {8, KIT_NOMEMORY},
        {192, KIT_INTERRUPTED},
        {10004, KIT_INTERRUPTED},
        {10045, KIT_NOTSUPPORTED},
        {10060, KIT_TIMEDOUT},
        {10035, KIT_TIMEDOUT},
        {2, KIT_NOTFOUND},
        {3, KIT_NOTFOUND},
        {1060, KIT_NOTFOUND},
        {0xE000020B, KIT_NOTFOUND},
        {5, KIT_ACCES},
        {10013, KIT_ACCES},
        {10048, KIT_ADDRINUSE},
        {10049, KIT_ADDRNOTAVAIL},
        {10047, KIT_AFNOSUPPORT},
        {10037, KIT_ALREADY},
        {5010, KIT_ALREADY},
        {10053, KIT_CONNABORTED},
        {10061, KIT_CONNREFUSED},
        {10054, KIT_CONNRESET},
        {10039, KIT_DESTADDRREQ},
        {10014, KIT_FAULT},
        {10065, KIT_HOSTUNREACH},
        {10036, KIT_INPROGRESS},
        {10056, KIT_ISCONN},
        {10024, KIT_MFILE},
        {10040, KIT_MSGSIZE},
        {10050, KIT_NETDOWN},
        {10052, KIT_NETRESET},
        {10051, KIT_NETUNREACH},
        {67, KIT_NETUNREACH},
        {1232, KIT_NETUNREACH},
        {1231, KIT_NETUNREACH},
        {31, KIT_NETUNREACH},
        {10055, KIT_NOBUFS},
        {11004, KIT_NODATA},
        {10042, KIT_NOPROTOOPT},
        {11003, KIT_NORECOVERY},
        {10057, KIT_NOTCONN},
        {10093, KIT_NOTINITIALISED},
        {10038, KIT_NOTSOCK},
        {10043, KIT_PROTONOSUPPORT},
        {10041, KIT_PROTOTYPE},
        {10058, KIT_SHUTDOWN},
        {10044, KIT_SOCKTNOSUPPORT},
        {11002, KIT_TRYAGAIN},
        {0x800706D9, KIT_NOTRUNNING},
    };
    // Guards against a row being dropped, which the loop below could not notice.
    EXPECT_EQ(sizeof cases / sizeof cases[0], 52u);
    for (const SystemCase& c : cases)
        EXPECT_EQ(kit_error_from_system(c.number), c.code) << c.number;
}

TEST(ErrorFromSystem, WrappedNumbersAndNumbersOutsideTheTable)
{
    // 0x020B and 0x06D9 are the low halves of the table rows 0xE000020B and 0x800706D9. They would
    // be mapped by mistake if the lookup cut the rows down to 16 bits as well as the number.
    const SystemCase cases[] = {
        {0x80070057, KIT_INVALIDPARAMETER}, // wrapped 87: its low 16 bits
        {0x80072746, KIT_CONNRESET},        // wrapped 10054
        {12345, KIT_SYSTEM},
        {0x0000020B, KIT_SYSTEM}, // a large row matches only the whole number
        {0x000006D9, KIT_SYSTEM},
        // A failure whose low half is zero must not read as success.
        {0x00010000, KIT_SYSTEM},
        {0x80070000, KIT_SYSTEM},
        {0xFFFF0000, KIT_SYSTEM},
    };
    for (const SystemCase& c : cases)
        EXPECT_EQ(kit_error_from_system(c.number), c.code) << std::hex << c.number;
}

TEST(ErrorFromVgcpStatus, CodeFieldDecides)
{
    // The code sits in bits 4 to 14. The low four bits are ignored, so 0x000F is success, and so
    // is the top bit, so 0x8010 gives the same result as 0x0010. A field with no mapping, such as
    // 4 in 0x0040 or 0x7FF in 0x7FF0, becomes KIT_FAULT.
    const struct
    {
        uint16_t status;
        kit_error code;
    } cases[] = {
        {0x0000, KIT_SUCCESS},      {0x000F, KIT_SUCCESS},      {0x0010, KIT_VERSION},     {0x0020, KIT_MSGSIZE},
        {0x0030, KIT_NOTSUPPORTED}, {0x00F0, KIT_INVALIDSTATE}, {0x0100, KIT_INVALIDDATA}, {0x0110, KIT_MSGSIZE},
        {0x0600, KIT_POLICY},       {0x0040, KIT_FAULT},        {0x8010, KIT_VERSION},     {0x7FF0, KIT_FAULT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit_error_from_vgcp_status(c.status), c.code) << std::hex << c.status;
}

TEST(ErrorFromErrno, TranslatesToTheTableNumbering)
{
    // An errno first becomes a system number, which then goes through the table. Both steps are
    // checked because they can part ways: EBADF has the number 10009, but that number has no row,
    // so the code is KIT_SYSTEM.
    const struct
    {
        int err;
        uint32_t number;
        kit_error code;
    } cases[] = {
        {ECONNRESET, 10054, KIT_CONNRESET},
        {ECONNREFUSED, 10061, KIT_CONNREFUSED},
        {EWOULDBLOCK, 10035, KIT_TIMEDOUT},
        {EAGAIN, 10035, KIT_TIMEDOUT},
        {EMSGSIZE, 10040, KIT_MSGSIZE},
        {EADDRINUSE, 10048, KIT_ADDRINUSE},
        {EADDRNOTAVAIL, 10049, KIT_ADDRNOTAVAIL},
        {ENOMEM, 8, KIT_NOMEMORY},
        {EINVAL, 10022, KIT_INVALIDPARAMETER},
        {EINTR, 10004, KIT_INTERRUPTED},
        {ENETUNREACH, 10051, KIT_NETUNREACH},
        {EHOSTUNREACH, 10065, KIT_HOSTUNREACH},
        {ENOTSOCK, 10038, KIT_NOTSOCK},
        {EBADF, 10009, KIT_SYSTEM},
        {ENOENT, 2, KIT_NOTFOUND},
        {EACCES, 10013, KIT_ACCES},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(kit_errno_to_system(c.err), c.number) << c.err;
        EXPECT_EQ(kit_error_from_errno(c.err), c.code) << c.err;
        // The number is recorded for each errno, also when a specific code was found.
        EXPECT_EQ(kit_error_last_system(), c.number) << c.err;
    }
}

TEST(ErrorFromErrno, AnErrnoWithoutCounterpartIsSystemWithItsOwnText)
{
    // These have no system number of their own in the mapping, yet the recorded value must still
    // lead back to the right text.
    for (int err : {EIO, ENOSPC, EROFS})
    {
        EXPECT_EQ(kit_error_from_errno(err), KIT_SYSTEM) << err;
        EXPECT_STREQ(kit_error_system_message(kit_error_last_system()), strerror(err)) << err;
    }
}

TEST(ErrorFromErrno, LastSystemErrorBelongsToItsThread)
{
    kit_error_from_errno(ECONNRESET);
    // Starts at 1 so that the 0 expected below can only come from the new thread, which has
    // recorded nothing yet and must not see the 10054 of this one.
    uint32_t other_last = 1;
    std::string other_message;
    std::thread other([&] {
        other_last = kit_error_last_system();
        kit_error_from_errno(EMSGSIZE);
        // The text is copied into a string while the thread still runs, so the later check does
        // not depend on how long the returned pointer stays valid.
        other_message = kit_error_system_message(kit_error_last_system());
    });
    // The join has to come before the checks, as the thread writes both variables.
    other.join();
    EXPECT_EQ(other_last, 0u);
    EXPECT_EQ(other_message, strerror(EMSGSIZE));
    // The number recorded by the other thread has not replaced the one recorded here.
    EXPECT_EQ(kit_error_last_system(), 10054u);
}

} // namespace
