// Reading TXT records (RFC 6763 6): length-prefixed "key=value" strings.
#include "dnssd_internal.h"

#include <cstring>

// Looks up keys in a TXT record without copying it. Both public functions go through
// dnssd__find_entry, which walks the length-prefixed entries and returns a pointer into the
// caller's buffer, so a value lives only as long as that buffer. Keys compare without regard to
// ASCII case, and the first match wins.
static uint8_t dnssd__lower(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? (uint8_t)(c - 'A' + 'a') : c;
}

// Finds the first entry whose key equals `key`; an entry running past the end
// of the record ends the search.
static const uint8_t* dnssd__find_entry(uint16_t txt_length, const void* txt, const char* key, uint8_t* entry_length)
{
    if (!txt || !key)
        return nullptr;
    size_t key_length = strlen(key);
    // An entry's key ends at its first '=', so a key containing one could never match.
    if (key_length == 0 || strchr(key, '='))
        return nullptr;
    const uint8_t* bytes = (const uint8_t*)txt;
    size_t at = 0;
    while (dnswire_span_ok(txt_length, at, 1))
    {
        uint8_t length = bytes[at];
        if (!dnswire_span_ok(txt_length, at + 1, length))
            return nullptr;
        const uint8_t* entry = bytes + at + 1;
        const uint8_t* equals = (const uint8_t*)memchr(entry, '=', length);
        // Without '=' the whole entry is the key: "safe" has key length 4.
        size_t entry_key_length = equals ? (size_t)(equals - entry) : length;
        if (entry_key_length == key_length)
        {
            bool same = true;
            for (size_t i = 0; i < key_length && same; i++)
                same = dnssd__lower(entry[i]) == dnssd__lower((uint8_t)key[i]);
            if (same)
            {
                *entry_length = length;
                return entry;
            }
        }
        // The extra 1 is the length byte: "a=1" moves from 0 to 4, and an empty entry still
        // advances.
        at += 1 + (size_t)length;
    }
    return nullptr;
}

int DNSSD_API TXTRecordContainsKey(uint16_t txtLen, const void* txtRecord, const char* key)
{
    uint8_t length;
    return dnssd__find_entry(txtLen, txtRecord, key, &length) ? 1 : 0;
}

const void* DNSSD_API TXTRecordGetValuePtr(uint16_t txtLen, const void* txtRecord, const char* key, uint8_t* valueLen)
{
    uint8_t length = 0;
    const uint8_t* entry = dnssd__find_entry(txtLen, txtRecord, key, &length);
    if (valueLen)
        *valueLen = 0;
    if (!entry)
        return nullptr;
    // The lengths matched in the search, so this is also the offset of '='. For "empty=" the value
    // length is 6 - 5 - 1 = 0, and the pointer is still not null.
    size_t key_length = strlen(key);
    // A key without '=' is a boolean attribute: present, but no value.
    if (key_length == length)
        return nullptr;
    if (valueLen)
        *valueLen = (uint8_t)(length - key_length - 1);
    return entry + key_length + 1;
}
