// The DNS message writer. Every write goes through one helper that checks
// the room left, so a question that does not fit changes nothing.
#include "discovery/dns_msg.h"

#include <cstdarg>
#include <cstring>

// The buffer is borrowed and must outlive msg. Zeroing it matters, because dns_msg_add_question
// reads the question count back from header bytes 4 and 5 and expects it to begin at 0.
kit_error dns_msg_init(dns_msg* msg, uint8_t* buffer, size_t size)
{
    if (msg == nullptr || buffer == nullptr || size == 0 || size < DNS_MSG_HEADER_SIZE)
        return KIT_INVALIDPARAMETER;
    memset(buffer, 0, size);
    msg->buffer = buffer;
    msg->size = size;
    msg->used = DNS_MSG_HEADER_SIZE;
    msg->section = DNS_MSG_SECTION_QUESTION;
    msg->record_class = DNS_MSG_CLASS_IN;
    return KIT_SUCCESS;
}

static int dns__is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Decodes one label and stops at the dot or the end without stepping over it, so the caller has to
// skip the dot. *text and *length change only on success, though label may then already hold some
// bytes of a failed one.
kit_error dns_label_from_text(const char** text, uint8_t* label, size_t size, size_t* length)
{
    if (text == nullptr || *text == nullptr || label == nullptr || length == nullptr)
        return KIT_INVALIDPARAMETER;
    const char* cursor = *text;
    size_t count = 0;
    while (*cursor != '\0' && *cursor != '.')
    {
        uint8_t byte = (uint8_t)*cursor++;
        if (byte == '\\')
        {
            if (*cursor == '.' || *cursor == '\\')
            {
                byte = (uint8_t)*cursor++;
            }
            else if (dns__is_digit(cursor[0]) && dns__is_digit(cursor[1]) && dns__is_digit(cursor[2]))
            {
                // \065 gives 0 * 100 + 6 * 10 + 5 = 65, the letter A. The digit tests stop at the
                // first character that is no digit, so a text ending after the backslash is not
                // read past its zero.
                const int value = (cursor[0] - '0') * 100 + (cursor[1] - '0') * 10 + (cursor[2] - '0');
                if (value > 255)
                    return KIT_INVALIDDATA;
                byte = (uint8_t)value;
                cursor += 3;
            }
            else
            {
                return KIT_INVALIDDATA;
            }
        }
        // Tested after decoding, so an escape such as \065 counts as one byte of the label, not
        // four.
        if (count >= DNS_MSG_MAX_LABEL || count >= size)
            return KIT_RANGE;
        label[count++] = byte;
    }
    *text = cursor;
    *length = count;
    return KIT_SUCCESS;
}

// Writes bytes at the message's end when they fit; 0 otherwise.
static int dns__msg_put(dns_msg* msg, const void* bytes, size_t count)
{
    // Written as a subtraction so that used + count cannot wrap, with the first test keeping size
    // - count from going below zero. With size 512 and used 510, 2 bytes fit and 3 do not.
    if (count > msg->size || msg->used > msg->size - count)
        return 0;
    memcpy(msg->buffer + msg->used, bytes, count);
    msg->used += count;
    return 1;
}

static int dns__msg_put_u16(dns_msg* msg, uint16_t value)
{
    // High byte first, the order DNS uses on the wire.
    const uint8_t bytes[2] = { (uint8_t)(value >> 8), (uint8_t)value };
    return dns__msg_put(msg, bytes, sizeof bytes);
}

// The labels of one dotted text.
static kit_error dns__msg_put_text(dns_msg* msg, const char* text)
{
    // "_udp.local" becomes 4 _udp 5 local. One trailing dot is accepted, as the loop then meets
    // the end of the text. The closing root byte is left to the caller, since more texts may
    // follow, and so is undoing labels already written before a failure.
    while (*text != '\0')
    {
        uint8_t label[DNS_MSG_MAX_LABEL];
        size_t length = 0;
        const kit_error error = dns_label_from_text(&text, label, sizeof label, &length);
        if (error != KIT_SUCCESS)
            return error;
        // An empty label inside a name ("a..b", ".a") has no encoding.
        if (length == 0)
            return KIT_INVALIDDATA;
        const uint8_t length_byte = (uint8_t)length;
        if (!dns__msg_put(msg, &length_byte, 1) || !dns__msg_put(msg, label, length))
            return KIT_NOBUFS;
        if (*text == '.')
            text++;
    }
    return KIT_SUCCESS;
}

// Joins up to DNS_MSG_MAX_TEXTS strings into one name, such as "_velonet-cmc._udp." and "local". A
// shorter list must end with a null pointer, an empty text or one starting with a dot, because
// va_arg would otherwise read an argument that was not passed.
kit_error dns_msg_add_question(dns_msg* msg, uint16_t type, size_t* added, ...)
{
    if (msg == nullptr || msg->buffer == nullptr)
        return KIT_INVALIDPARAMETER;
    if (msg->section != DNS_MSG_SECTION_QUESTION)
        return KIT_INVALIDSTATE;
    // The header's question count, high byte first. At 0xFFFF one more would wrap it to 0.
    const uint16_t count = (uint16_t)((msg->buffer[4] << 8) | msg->buffer[5]);
    if (count == 0xFFFF)
        return KIT_RANGE;

    const size_t start = msg->used;
    kit_error error = KIT_SUCCESS;
    va_list texts;
    va_start(texts, added);
    for (int index = 0; index < DNS_MSG_MAX_TEXTS && error == KIT_SUCCESS; index++)
    {
        const char* text = va_arg(texts, const char*);
        if (text == nullptr || text[0] == '\0' || text[0] == '.')
            break;
        error = dns__msg_put_text(msg, text);
    }
    va_end(texts);

    const uint8_t root = 0;
    if (error == KIT_SUCCESS && msg->used == start)
        error = KIT_INVALIDDATA;  // a question needs a name
    if (error == KIT_SUCCESS && (!dns__msg_put(msg, &root, 1) || !dns__msg_put_u16(msg, type) ||
                                 !dns__msg_put_u16(msg, msg->record_class)))
        error = KIT_NOBUFS;
    if (error != KIT_SUCCESS)
    {
        // Takes back a partly written question. The count in the header has not been raised yet,
        // so the message is as it was before the call.
        memset(msg->buffer + start, 0, msg->used - start);
        msg->used = start;
        return error;
    }

    msg->buffer[4] = (uint8_t)((count + 1) >> 8);
    msg->buffer[5] = (uint8_t)(count + 1);
    // Covers the name, root byte, type and class: the name "a" gives 2 + 1 + 2 + 2 = 7.
    if (added)
        *added = msg->used - start;
    return KIT_SUCCESS;
}
