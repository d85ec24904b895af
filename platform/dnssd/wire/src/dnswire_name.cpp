// Domain names in uncompressed wire form and their presentation text.
#include "dnswire/dnswire.h"

#include <cstdio>
#include <cstring>

// Folds only ASCII A to Z, whatever the locale; every other byte, including those above 0x7F,
// passes unchanged.
static uint8_t dnswire__lower(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? (uint8_t)(c - 'A' + 'a') : c;
}

// Leaves the root name, a single zero byte. The length counts that closing zero, so a usable name
// has a length of at least 1, and the append functions rely on it.
void dnswire_name_clear(dnswire_name* name)
{
    name->length = 1;
    name->bytes[0] = 0;
}

// Overwrites the closing zero with the label's length byte, then writes the label and a fresh
// zero. Adding "ab" to the root turns the single byte 0 into 2 'a' 'b' 0 and the length 1 into 4.
// The checks all come before the first write, so a refused label leaves the name as it was.
int dnswire_name_append_label(dnswire_name* name, const uint8_t* label, size_t length)
{
    if (!name || (!label && length > 0))
        return DNSWIRE_ERR_PARAM;
    if (length == 0 || length > DNSWIRE_MAX_LABEL)
        return DNSWIRE_ERR_BADNAME;
    // A name of length 0 has no closing zero to replace, and the position computed below would lie
    // before the buffer.
    if (name->length == 0 || (size_t)name->length + 1 + length > DNSWIRE_MAX_NAME)
        return DNSWIRE_ERR_BADNAME;
    // The closing zero moves behind the new label.
    uint8_t* at = name->bytes + name->length - 1;
    at[0] = (uint8_t)length;
    memcpy(at + 1, label, length);
    at[1 + length] = 0;
    name->length = (uint8_t)(name->length + 1 + length);
    return DNSWIRE_OK;
}

// The suffix lands on the name's closing zero and brings its own, so the new length is one less
// than the sum: 3 bytes for "a." and 3 for "b." give 5 for "a.b.".
int dnswire_name_append_name(dnswire_name* name, const dnswire_name* suffix)
{
    if (!name || !suffix || name->length == 0 || suffix->length == 0)
        return DNSWIRE_ERR_PARAM;
    if ((size_t)name->length - 1 + suffix->length > DNSWIRE_MAX_NAME)
        return DNSWIRE_ERR_BADNAME;
    memcpy(name->bytes + name->length - 1, suffix->bytes, suffix->length);
    name->length = (uint8_t)(name->length - 1 + suffix->length);
    return DNSWIRE_OK;
}

// Builds the name in a local and assigns it only on success, so a parse error leaves the caller's
// name untouched. The final dot is optional: "a.b" and "a.b." give the same bytes, while "a..b"
// and ".a" fail on their empty label.
int dnswire_name_from_text(dnswire_name* name, const char* text)
{
    if (!name || !text)
        return DNSWIRE_ERR_PARAM;
    dnswire_name result;
    dnswire_name_clear(&result);
    if (strcmp(text, ".") == 0)
    {
        *name = result;
        return DNSWIRE_OK;
    }
    const char* p = text;
    while (*p)
    {
        uint8_t label[DNSWIRE_MAX_LABEL + 1];
        size_t length = 0;
        while (*p && *p != '.')
        {
            uint8_t byte;
            if (*p != '\\')
            {
                byte = (uint8_t)*p++;
            }
            else if (p[1] >= '0' && p[1] <= '9')
            {
                // The tests stop at the first character that is no digit, so an escape cut off by
                // the end of the text is refused without reading past the terminator.
                if (!(p[2] >= '0' && p[2] <= '9' && p[3] >= '0' && p[3] <= '9'))
                    return DNSWIRE_ERR_BADTEXT;
                // Three decimal digits stand for one byte: "\046" gives 0 * 100 + 4 * 10 + 6 = 46,
                // a dot that belongs to the label instead of ending it.
                int value = (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0');
                if (value > 255)
                    return DNSWIRE_ERR_BADTEXT;
                byte = (uint8_t)value;
                p += 4;
            }
            else if (p[1] != 0)
            {
                byte = (uint8_t)p[1];
                p += 2;
            }
            else
            {
                return DNSWIRE_ERR_BADTEXT;
            }
            if (length == DNSWIRE_MAX_LABEL)
                return DNSWIRE_ERR_BADNAME;
            label[length++] = byte;
        }
        // An empty label is only allowed as the root itself.
        if (length == 0)
            return DNSWIRE_ERR_BADTEXT;
        int err = dnswire_name_append_label(&result, label, length);
        if (err != DNSWIRE_OK)
            return err;
        if (*p == '.')
            p++;
    }
    *name = result;
    return DNSWIRE_OK;
}

// Ends each label with a dot and escapes the bytes that dnswire_name_from_text would otherwise
// take as syntax, so a well-formed name survives the round trip. The text is complete and
// terminated only when DNSWIRE_OK is returned.
int dnswire_name_to_text(const dnswire_name* name, char* text, size_t capacity)
{
    if (!name || !text || capacity == 0 || name->length == 0)
        return DNSWIRE_ERR_PARAM;
    size_t out = 0;
    size_t at = 0;
    if (name->bytes[0] == 0)
    {
        if (capacity < 2)
            return DNSWIRE_ERR_NOSPACE;
        text[0] = '.';
        text[1] = 0;
        return DNSWIRE_OK;
    }
    while (at < name->length && name->bytes[at] != 0)
    {
        size_t length = name->bytes[at];
        // The label must end before the last byte, because the closing zero still has to follow it
        // within the length.
        if (at + 1 + length >= name->length)
            return DNSWIRE_ERR_BADNAME;
        for (size_t i = 0; i < length; i++)
        {
            uint8_t c = name->bytes[at + 1 + i];
            // Holds a backslash, three digits and the terminator snprintf adds; a space, 0x20,
            // becomes "\032".
            char piece[5];
            size_t n;
            if (c == '.' || c == '\\')
            {
                piece[0] = '\\';
                piece[1] = (char)c;
                n = 2;
            }
            else if (c < 0x21 || c > 0x7E)
            {
                snprintf(piece, sizeof piece, "\\%03u", (unsigned)c);
                n = 4;
            }
            else
            {
                piece[0] = (char)c;
                n = 1;
            }
            if (out + n + 1 > capacity)
                return DNSWIRE_ERR_NOSPACE;
            memcpy(text + out, piece, n);
            out += n;
        }
        // One byte for the dot and one for the terminator written after the loop.
        if (out + 2 > capacity)
            return DNSWIRE_ERR_NOSPACE;
        text[out++] = '.';
        at += 1 + length;
    }
    text[out] = 0;
    return DNSWIRE_OK;
}

bool dnswire_name_equal(const dnswire_name* a, const dnswire_name* b)
{
    if (a->length != b->length)
        return false;
    // Length bytes are below 'A', so lowering every byte leaves them intact.
    for (size_t i = 0; i < a->length; i++)
    {
        if (dnswire__lower(a->bytes[i]) != dnswire__lower(b->bytes[i]))
            return false;
    }
    return true;
}

// Hops from one length byte to the next and stops at the closing zero, which is not counted: the
// root gives 0 and "a.b." gives 2.
size_t dnswire_name_label_count(const dnswire_name* name)
{
    size_t count = 0;
    size_t at = 0;
    while (at < name->length && name->bytes[at] != 0)
    {
        at += 1 + name->bytes[at];
        count++;
    }
    return count;
}

// Index 0 is the leftmost label. The returned pointer leads into the name's own bytes, so it holds
// only as long as the name lives unchanged, and the label has no terminator. When the index is
// past the last label the outputs are not written.
bool dnswire_name_label(const dnswire_name* name, size_t index, const uint8_t** label, size_t* length)
{
    size_t at = 0;
    while (at < name->length && name->bytes[at] != 0)
    {
        if (index == 0)
        {
            if (at + 1 + name->bytes[at] >= name->length)
                return false;
            *label = name->bytes + at + 1;
            *length = name->bytes[at];
            return true;
        }
        at += 1 + name->bytes[at];
        index--;
    }
    return false;
}

// Drops the first count labels: with a count of 1, "a.b." becomes "b.". A count equal to the
// number of labels leaves the root, and a larger one is an error.
int dnswire_name_suffix(const dnswire_name* name, size_t count, dnswire_name* suffix)
{
    size_t at = 0;
    for (size_t i = 0; i < count; i++)
    {
        if (at >= name->length || name->bytes[at] == 0)
            return DNSWIRE_ERR_PARAM;
        at += 1 + name->bytes[at];
    }
    if (at >= name->length)
        return DNSWIRE_ERR_PARAM;
    suffix->length = (uint8_t)(name->length - at);
    // The ranges overlap when suffix and name are the same object, which memmove permits.
    memmove(suffix->bytes, name->bytes + at, suffix->length);
    return DNSWIRE_OK;
}

// The text is compared byte for byte, without reading escapes. A label that contains a zero byte
// cannot match, since strlen stops at the first zero.
bool dnswire_label_equal_text(const uint8_t* label, size_t length, const char* text)
{
    if (strlen(text) != length)
        return false;
    for (size_t i = 0; i < length; i++)
    {
        if (dnswire__lower(label[i]) != dnswire__lower((uint8_t)text[i]))
            return false;
    }
    return true;
}
