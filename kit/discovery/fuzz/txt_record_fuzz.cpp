// Fuzzes what a device's TXT record can hold: the entry walk, the CtlMon TXT
// parse into a browse node's fields, and the value decoders on each value.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "discovery/txt_record.h"
#include "kit/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A TXT record's length is a u16 on the DNS-SD interface.
    const uint16_t length = size > 0xFFFF ? 0xFFFF : (uint16_t)size;

    db_txt_cursor cursor;
    txt_record_begin(&cursor, data, length);
    while (txt_record_next(&cursor) > 0)
    {
        uint16_t value_length = 0;
        const char* value = txt_record_value(&cursor, &value_length);
        if (value == nullptr)
            continue;
        db_version version;
        (void)txt_parse_version(value, &version);
        kit_id64 id;
        (void)txt_parse_id64_hex(value, &id);
        (void)txt_parse_id64(value, &id);
        uint8_t quad[4];
        (void)txt_parse_quad(value, quad);
        uint16_t u16 = 0;
        (void)kit_parse_u16(value, &u16);
        uint32_t u32 = 0;
        (void)kit_parse_u32(value, &u32);
    }

    db_ctlmon_txt_info info;
    (void)parse_ctlmon_txt_record(&info, data, length);
    return 0;
}
