/*
 * Decodes DNS-SD TXT records, runs of length-prefixed "key=value" entries, into a
 * db_ctlmon_txt_info. A cursor set up by txt_record_begin is moved on by txt_record_next, which
 * copies one entry at a time and splits it at the first equals sign. parse_ctlmon_txt_record looks
 * each key up in a table that pairs it with a presence bit and a decoder, and sets the bit only if
 * the value decodes. Bad data does not fail the parse: it leaves a bit clear or ends the walk
 * early.
 */
#include "discovery/txt_record.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kit/bytes.h"
#include "kit/text.h"

// The cursor borrows txt, so the buffer must stay valid for the whole walk. A null txt is treated
// as an empty record.
void txt_record_begin(db_txt_cursor* cursor, const uint8_t* txt, uint16_t length)
{
    std::memset(cursor, 0, sizeof(*cursor));
    cursor->txt = txt;
    cursor->length = txt ? length : 0;
}

// Returns the length of the entry read, 0 at the end or at a zero length byte, or DB_TXT_OVERRUN
// when an entry claims more bytes than are left. The offset moves only on success. Key and value
// lie in the cursor's own buffer, so the next call overwrites them.
int txt_record_next(db_txt_cursor* cursor)
{
    cursor->key[0] = '\0';
    cursor->key_length = 0;
    cursor->value = nullptr;
    cursor->value_length = 0;
    uint8_t entry_length = 0;
    if (!kit_bytes_get_u8(cursor->txt, cursor->length, cursor->offset, &entry_length) || entry_length == 0)
        return 0;
    const uint8_t* entry = kit_bytes_span(cursor->txt, cursor->length, cursor->offset + 1u, entry_length);
    if (entry == nullptr)
        return DB_TXT_OVERRUN;

    // A length byte goes up to 255, so with the closing zero the key buffer needs 256 bytes.
    std::memcpy(cursor->key, entry, entry_length);
    cursor->key[entry_length] = '\0';
    cursor->offset = (uint16_t)(cursor->offset + 1 + entry_length);

    // "id=0A" has length 5: the key length is 2 and the value length 5 - 3 = 2. Later equals signs
    // stay part of the value.
    char* equals = (char*)std::memchr(cursor->key, '=', entry_length);
    cursor->key_length = equals ? (uint16_t)(equals - cursor->key) : entry_length;
    if (equals)
    {
        *equals = '\0';
        cursor->value = equals + 1;
        cursor->value_length = (uint16_t)(entry_length - (equals + 1 - cursor->key));
    }
    return entry_length;
}

// Null means the entry had no equals sign, while "mf=" gives a non-null value of length 0.
const char* txt_record_value(const db_txt_cursor* cursor, uint16_t* length)
{
    if (length)
        *length = cursor->value_length;
    return cursor->value;
}

// Missing parts count as 0, so "2.1" reads as 2.1.0 and an empty value as 0.0.0. A text that does
// not begin with a number is refused and leaves version as it was.
int txt_parse_version(const char* value, db_version* version)
{
    unsigned parts[3] = {0, 0, 0};
    if (value[0] != '\0' && std::sscanf(value, "%u.%u.%u", &parts[0], &parts[1], &parts[2]) < 1)
        return 0;
    // Each part is cut to its field, as the devices' own readers do.
    version->major = (uint8_t)parts[0];
    // A minor part of 300 is stored as 300 - 256 = 44.
    version->minor = (uint8_t)parts[1];
    version->bugfix = (uint16_t)parts[2];
    return 1;
}

// An empty value is accepted as the zero id, so a key sent without a value still gets its presence
// bit.
int txt_parse_id64_hex(const char* value, kit_id64* id)
{
    if (value[0] == '\0')
    {
        std::memset(id, 0, sizeof(*id));
        return 1;
    }
    return kit_id64_from_hex(id, value) == KIT_SUCCESS;
}

int txt_parse_id64(const char* value, kit_id64* id)
{
    if (value[0] == '\0')
    {
        std::memset(id, 0, sizeof(*id));
        return 1;
    }
    return kit_id64_from_string(id, value);
}

int txt_parse_quad(const char* value, uint8_t quad[4])
{
    unsigned parts[4];
    if (std::sscanf(value, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) != 4)
        return 0;
    for (unsigned part : parts)
        if (part > 255)
            return 0;
    for (int i = 0; i < 4; ++i)
        quad[i] = (uint8_t)parts[i];
    return 1;
}

namespace
{
// Decodes one value into its field of the record; 1 on success.
typedef int (*txt_decoder)(const char* value, db_ctlmon_txt_info* info);

struct txt_key
{
    const char* key;
    uint32_t bit;
    txt_decoder decode;
};

// The keys all differ, so the order of the rows does not matter. A new key needs a row, a bit of
// its own and a field in the record.
const txt_key txt_keys[] = {
    {"cmcp_vers", DB_TXT_CMCP_VERS,
     [](const char* v, db_ctlmon_txt_info* i) { return txt_parse_version(v, &i->cmcp_version); }},
    {"cmcp_min", DB_TXT_CMCP_MIN,
     [](const char* v, db_ctlmon_txt_info* i) { return txt_parse_version(v, &i->cmcp_min_version); }},
    {"id", DB_TXT_ID, [](const char* v, db_ctlmon_txt_info* i) { return txt_parse_id64_hex(v, &i->device_id); }},
    {"process", DB_TXT_PROCESS,
     [](const char* v, db_ctlmon_txt_info* i) { return (int)(kit_parse_u16(v, &i->process) == KIT_SUCCESS); }},
    {"vid", DB_TXT_VID, [](const char* v, db_ctlmon_txt_info* i) { return txt_parse_id64(v, &i->vendor_id); }},
    {"vba", DB_TXT_VBA, [](const char* v, db_ctlmon_txt_info* i) { return txt_parse_quad(v, i->vba); }},
    {"mf", DB_TXT_MF, [](const char* v, db_ctlmon_txt_info* i) { return txt_parse_id64(v, &i->manufacturer_id); }},
    {"model", DB_TXT_MODEL, [](const char* v, db_ctlmon_txt_info* i) { return txt_parse_id64(v, &i->model_id); }},
    {"server_vers", DB_TXT_SERVER_VERS,
     [](const char* v, db_ctlmon_txt_info* i) { return txt_parse_version(v, &i->server_version); }},
    {"channels", DB_TXT_CHANNELS,
     [](const char* v, db_ctlmon_txt_info* i) { return (int)(kit_parse_u32(v, &i->channels) == KIT_SUCCESS); }},
};
} // namespace

// Succeeds for any non-null arguments, even if nothing could be decoded, so callers must check
// presence before trusting a field.
kit_error parse_ctlmon_txt_record(db_ctlmon_txt_info* info, const uint8_t* txt, uint16_t length)
{
    if (!info || !txt)
        return KIT_INVALIDPARAMETER;
    // Makes a field whose key was not sent read as zero.
    std::memset(info, 0, sizeof(*info));

    db_txt_cursor cursor;
    txt_record_begin(&cursor, txt, length);
    while (txt_record_next(&cursor) > 0)
    {
        for (const txt_key& entry : txt_keys)
        {
            // The key's full length: a zero byte must not make "id\0x" read as "id".
            if (cursor.key_length != std::strlen(entry.key) ||
                std::memcmp(cursor.key, entry.key, cursor.key_length) != 0)
                continue;
            // A value a zero byte cuts short would decode as something the device did not say.
            if (cursor.value && std::memchr(cursor.value, 0, cursor.value_length) != nullptr)
                break;
            // A bare key decodes as an empty value.
            const char* value = cursor.value ? cursor.value : "";
            // A value that does not decode only leaves its bit clear; the walk goes on with the
            // next entry.
            if (entry.decode(value, info))
                info->presence |= entry.bit;
            break;
        }
    }
    return KIT_SUCCESS;
}
