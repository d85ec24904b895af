// The element codec of VGCP2 bodies.
#include "vgcp_element.h"

#include <cstring>

#include "kit/bytes.h"

// Every read of the body goes through here: the span offset..offset+size must
// lie inside the body that the header's length announces.
static const uint8_t* body_span(const vgcp_message* message, size_t offset, size_t size)
{
    // The body length is already capped at max_body_size, so a header that announces more than the
    // buffer holds cannot widen the span.
    return kit_bytes_span(vgcp_message_get_body_const(message), vgcp_message_get_body_length(message), offset, size);
}

// Reserves size bytes (already padded to even) at the end of the body, after
// two alignment bytes when the item must start at a multiple of 4. Gives the
// item's offset and its bytes, zeroed; MSGSIZE when it does not fit.
static kit_error body_append(vgcp_message* message, size_t size, int align4, uint16_t* offset, uint8_t** item)
{
    // Header type 0 has no length field, so there is no end of body to append at.
    if (message == nullptr || message->header_type == 0)
        return KIT_INVALIDPARAMETER;
    uint8_t* header = vgcp_message_get_header(message);
    size_t length = vgcp_header_get_length(header);
    // Also catches a message whose header was never filled in: after vgcp_message_init the length
    // is 0, below the header size.
    if (length < message->header_size)
        return KIT_INVALIDPARAMETER;
    size_t end = length - message->header_size;
    // With end at 14 an aligned item gets 2 bytes of padding and starts at 16; with end at 12 it
    // gets none.
    size_t pad = (align4 && end % 4 != 0) ? 4 - end % 4 : 0;
    // Checked before the first write, so a refused item leaves body and length as they were. It
    // also keeps the sums below within the range of uint16_t.
    if (end + pad + size > message->max_body_size)
        return KIT_MSGSIZE;
    uint8_t* body = vgcp_message_get_body(message);
    // The writers rely on these zeros for text terminators, padding bytes and list entries that
    // are not set.
    memset(body + end, 0, pad + size);
    vgcp_header_add_length(header, static_cast<uint16_t>(pad + size));
    *offset = static_cast<uint16_t>(end + pad);
    *item = body + end + pad;
    return KIT_SUCCESS;
}

// Rounds up to the next even number: 5 becomes 6, 12 stays 12.
static size_t even(size_t n)
{
    return n + (n & 1);
}

// A result of 0 can be a stored 0 or an index out of range; compare the index with count where the
// difference matters.
uint16_t vgcp2_element_list_get(const vgcp2_element_list* list, uint16_t index)
{
    if (list == nullptr || index >= list->count)
        return 0;
    return kit_load_u16be(list->entries + 2 * index);
}

// An index out of range is ignored without a report, so a caller that set fewer entries than it
// meant to will not notice here.
void vgcp2_element_list_set(vgcp2_element_list* list, uint16_t index, uint16_t value)
{
    if (list == nullptr || index >= list->count)
        return;
    kit_store_u16be(list->entries + 2 * index, value);
}

// Appends the count and room for the entries, which start as 0 and are filled in with
// vgcp2_element_list_set once the offsets of later items are known. Three entries take 2 + 6 = 8
// bytes. The entries pointer leads into the message, so the list is usable only while that message
// stays in place.
kit_error vgcp2_element_list_write(vgcp_message* message, uint16_t count, vgcp2_element_list* list)
{
    if (list == nullptr)
        return KIT_INVALIDPARAMETER;
    uint16_t offset = 0;
    uint8_t* item = nullptr;
    kit_error error = body_append(message, 2 + 2 * static_cast<size_t>(count), 0, &offset, &item);
    if (error != KIT_SUCCESS)
        return error;
    kit_store_u16be(item, count);
    list->offset = offset;
    list->count = count;
    list->entries = item + 2;
    return KIT_SUCCESS;
}

// Checks the count field and then the whole run of entries, so the accessors need to test only the
// index. An offset that leads outside the body is INVALIDPARAMETER; a count that runs past its end
// is INVALIDDATA.
kit_error vgcp2_element_list_read(const vgcp_message* message, uint16_t offset, vgcp2_element_list* list)
{
    if (message == nullptr || list == nullptr || offset % 2 != 0)
        return KIT_INVALIDPARAMETER;
    const uint8_t* count_field = body_span(message, offset, 2);
    if (count_field == nullptr)
        return KIT_INVALIDPARAMETER;
    uint16_t count = kit_load_u16be(count_field);
    // In an 8-byte body, a list at 4 has room for one entry, at 6; a count of 3 would need bytes
    // up to 12 and is refused.
    if (body_span(message, offset + 2u, 2 * static_cast<size_t>(count)) == nullptr)
        return KIT_INVALIDDATA;
    list->offset = offset;
    list->count = count;
    // The list type serves writers too, so its entries are not const; readers
    // only read through them.
    list->entries = const_cast<uint8_t*>(count_field) + 2;
    return KIT_SUCCESS;
}

kit_error vgcp2_element_text_write(vgcp_message* message, const char* text, uint16_t* offset)
{
    if (text == nullptr || offset == nullptr)
        return KIT_INVALIDPARAMETER;
    size_t length = strlen(text);
    uint8_t* item = nullptr;
    // "abcd" needs 5 bytes with its terminator and takes 6. The terminator is not copied below,
    // since body_append has zeroed the item.
    kit_error error = body_append(message, even(length + 1), 0, offset, &item);
    if (error != KIT_SUCCESS)
        return error;
    memcpy(item, text, length);
    return KIT_SUCCESS;
}

// Looks for the terminator within the rest of the body before copying. A text too long for the
// buffer is cut and still gives SUCCESS: "studio" into 4 bytes yields "stu" and a size of 3.
kit_error vgcp2_element_text_read(const vgcp_message* message, uint16_t offset, char* buffer, size_t* size)
{
    if (message == nullptr || buffer == nullptr || size == nullptr || *size == 0 || offset % 2 != 0)
        return KIT_INVALIDPARAMETER;
    size_t available = vgcp_message_get_body_length(message);
    if (offset >= available)
        return KIT_INVALIDPARAMETER;
    available -= offset;
    const uint8_t* text = body_span(message, offset, available);
    const void* terminator = memchr(text, 0, available);
    // Without a terminator the text would run past the body, so nothing is copied.
    if (terminator == nullptr)
        return KIT_INVALIDDATA;
    size_t length = static_cast<size_t>(static_cast<const uint8_t*>(terminator) - text);
    if (length > *size - 1)
        length = *size - 1;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    *size = length;
    return KIT_SUCCESS;
}

kit_error vgcp2_element_u32_write(vgcp_message* message, uint32_t value, uint16_t* offset)
{
    if (offset == nullptr)
        return KIT_INVALIDPARAMETER;
    uint8_t* item = nullptr;
    kit_error error = body_append(message, 4, 1, offset, &item);
    if (error != KIT_SUCCESS)
        return error;
    kit_store_u32be(item, value);
    return KIT_SUCCESS;
}

kit_error vgcp2_element_u32_read(const vgcp_message* message, uint16_t offset, uint32_t* value)
{
    if (message == nullptr || value == nullptr || offset % 4 != 0)
        return KIT_INVALIDPARAMETER;
    const uint8_t* item = body_span(message, offset, 4);
    if (item == nullptr)
        return KIT_INVALIDPARAMETER;
    *value = kit_load_u32be(item);
    return KIT_SUCCESS;
}

kit_error vgcp2_element_bytes_write(vgcp_message* message, size_t n, const void* data, uint16_t* offset)
{
    // The bound on n comes before even(n) and the sums in body_append, which could wrap for a huge
    // n.
    if (offset == nullptr || n > VGCP_DATAGRAM_SIZE)
        return n > VGCP_DATAGRAM_SIZE ? KIT_MSGSIZE : KIT_INVALIDPARAMETER;
    uint8_t* item = nullptr;
    kit_error error = body_append(message, even(n), 0, offset, &item);
    if (error != KIT_SUCCESS)
        return error;
    if (data != nullptr)
        memcpy(item, data, n);
    return KIT_SUCCESS;
}

kit_error vgcp2_element_bytes_read(const vgcp_message* message, uint16_t offset, size_t n, void* buffer)
{
    // An empty read is refused, although a write of 0 bytes is accepted.
    if (message == nullptr || buffer == nullptr || n == 0 || offset % 2 != 0)
        return KIT_INVALIDPARAMETER;
    const uint8_t* item = body_span(message, offset, n);
    if (item == nullptr)
        return KIT_INVALIDPARAMETER;
    memcpy(buffer, item, n);
    return KIT_SUCCESS;
}

kit_error vgcp2_element_wtext_write(vgcp_message* message, const char16_t* text, uint16_t* offset)
{
    if (text == nullptr || offset == nullptr)
        return KIT_INVALIDPARAMETER;
    size_t units = 0;
    // The cap ends the count for an overlong text. Such a text then needs more than four times the
    // datagram size, so body_append refuses it with MSGSIZE instead of cutting it.
    while (text[units] != 0 && units < VGCP_DATAGRAM_SIZE)
        ++units;
    uint8_t* item = nullptr;
    // One u32 for each unit plus one for the terminator: "eth0" takes 4 * 5 = 20 bytes.
    kit_error error = body_append(message, 4 * (units + 1), 1, offset, &item);
    if (error != KIT_SUCCESS)
        return error;
    for (size_t i = 0; i < units; ++i)
        kit_store_u32be(item + 4 * i, text[i]);
    return KIT_SUCCESS;
}

kit_error vgcp2_element_wtext_read(const vgcp_message* message, uint16_t offset, char16_t* buffer, size_t* count)
{
    if (message == nullptr || buffer == nullptr || count == nullptr || *count == 0 || offset % 2 != 0)
        return KIT_INVALIDPARAMETER;
    if (offset >= vgcp_message_get_body_length(message))
        return KIT_INVALIDPARAMETER;
    // Find the zero unit first, so nothing is copied from a text that runs off
    // the end of the body.
    size_t units = 0;
    // Ends at the zero unit or where the span leaves the body, whichever comes first, so the
    // body's length bounds the loop.
    for (;;)
    {
        const uint8_t* unit = body_span(message, offset + 4 * units, 4);
        if (unit == nullptr)
            return KIT_INVALIDDATA;
        if (kit_load_u32be(unit) == 0)
            break;
        ++units;
    }
    // One unit of the buffer is kept for the terminator; a longer text is cut and still gives
    // SUCCESS.
    size_t copied = units < *count - 1 ? units : *count - 1;
    for (size_t i = 0; i < copied; ++i)
        buffer[i] = static_cast<char16_t>(kit_load_u32be(body_span(message, offset + 4 * i, 4)));
    buffer[copied] = 0;
    *count = copied;
    return KIT_SUCCESS;
}
