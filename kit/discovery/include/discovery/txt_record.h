// The TXT record a CtlMon device advertises with its "_velonet-cmc._udp"
// service, decoded into the fields the browse object keeps.
#pragma once

#include <cstdint>

#include "kit/error.h"
#include "kit/id64.h"

typedef struct db_version
{
    uint8_t major;
    uint8_t minor;
    uint16_t bugfix;
} db_version;

// Presence bits: set when the key was present and its value decoded.
enum
{
    DB_TXT_CMCP_VERS = 0x1,
    DB_TXT_CMCP_MIN = 0x2,
    DB_TXT_ID = 0x4,
    DB_TXT_PROCESS = 0x8,
    DB_TXT_VID = 0x10,
    DB_TXT_VBA = 0x20,
    DB_TXT_MF = 0x40,
    DB_TXT_MODEL = 0x80,
    DB_TXT_SERVER_VERS = 0x100,
    DB_TXT_CHANNELS = 0x200
};

typedef struct db_ctlmon_txt_info
{
    uint32_t presence;
    db_version cmcp_version;
    db_version cmcp_min_version;
    kit_id64 device_id;
    uint16_t process;
    kit_id64 vendor_id;
    uint8_t vba[4];
    kit_id64 manufacturer_id;
    kit_id64 model_id;
    db_version server_version;
    uint32_t channels;
} db_ctlmon_txt_info;

// Fills info from the TXT bytes. A value that does not decode leaves its field 0
// and its presence bit clear; only missing arguments are errors.
kit_error parse_ctlmon_txt_record(db_ctlmon_txt_info* info, const uint8_t* txt, uint16_t length);

// Walks the entries of a TXT record: each is a length byte and that many bytes,
// "key=value" or a bare key.
typedef struct db_txt_cursor
{
    const uint8_t* txt;
    uint16_t length;
    uint16_t offset;
    char key[256];       // the current entry, cut at the first '=' and terminated
    uint16_t key_length; // the key's bytes, which may hold a zero byte
    const char* value;   // inside key[], or null for a bare key
    uint16_t value_length;
} db_txt_cursor;

enum
{
    DB_TXT_OVERRUN = -3
};

void txt_record_begin(db_txt_cursor* cursor, const uint8_t* txt, uint16_t length);
// The next entry's length; 0 at the end or at an empty entry, DB_TXT_OVERRUN when
// an entry's length runs past the end of the record.
int txt_record_next(db_txt_cursor* cursor);
// The current entry's value and its length; null for a key without '='.
const char* txt_record_value(const db_txt_cursor* cursor, uint16_t* length);

// Value decoders: 1 on success, 0 when the value does not decode.
int txt_parse_version(const char* value, db_version* version);
int txt_parse_id64_hex(const char* value, kit_id64* id);
int txt_parse_id64(const char* value, kit_id64* id);
int txt_parse_quad(const char* value, uint8_t quad[4]);
