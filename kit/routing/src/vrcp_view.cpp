// Reading received messages: the bounds check every read goes through, header
// fields, status mapping and the resolution of offset fields.
#include <cstring>

#include "kit/format.h"
#include "kit/log.h"
#include "vrcp.h"

// Turns a received datagram into a bounded view and reads numbers, offsets and strings from it.
// vrcp_view_init must run first: it caps the length at the header's field, the bytes received and
// 1400, and the later reads use that length as their limit. The view borrows the buffer, which
// must outlive it. The resolvers build on each other, from sized offset to string to copied
// string, and return 0 for absent, which no accepted offset can equal because those start at 10.
kit_error vrcp_view_init(vrcp_view* view, const uint8_t* data, size_t received)
{
    if (view == NULL || data == NULL)
        return KIT_INVALIDPARAMETER;
    view->data = data;
    view->length = 0;
    // Tested before the length field is loaded, so that load stays inside the buffer. On failure
    // the length remains 0.
    if (received < VRCP_HEADER_SIZE)
        return KIT_INVALIDDATA;
    size_t length = kit_load_u16be(data + VRCP_HEADER_LENGTH);
    if (length < VRCP_HEADER_SIZE)
        return KIT_INVALIDDATA;
    if (length > received)
        length = received;
    if (length > VRCP_MESSAGE_MAX)
        length = VRCP_MESSAGE_MAX;
    view->length = (uint16_t)length;
    return KIT_SUCCESS;
}

const uint8_t* vrcp_view_bytes(const vrcp_view* view, size_t offset, size_t size)
{
    if (view == NULL)
        return NULL;
    return kit_bytes_span(view->data, view->length, offset, size);
}

uint8_t vrcp_view_u8(const vrcp_view* view, size_t offset)
{
    const uint8_t* bytes = vrcp_view_bytes(view, offset, 1);
    // A missing byte looks like a stored 0; callers that must tell them apart use vrcp_view_bytes.
    return bytes != NULL ? bytes[0] : 0;
}

uint16_t vrcp_view_u16(const vrcp_view* view, size_t offset)
{
    const uint8_t* bytes = vrcp_view_bytes(view, offset, 2);
    return bytes != NULL ? kit_load_u16be(bytes) : 0;
}

uint32_t vrcp_view_u32(const vrcp_view* view, size_t offset)
{
    const uint8_t* bytes = vrcp_view_bytes(view, offset, 4);
    return bytes != NULL ? kit_load_u32be(bytes) : 0;
}

uint16_t vrcp_view_protocol(const vrcp_view* view)
{
    return vrcp_view_u16(view, VRCP_HEADER_PROTOCOL);
}

uint16_t vrcp_view_seqnum(const vrcp_view* view)
{
    return vrcp_view_u16(view, VRCP_HEADER_SEQNUM);
}

uint16_t vrcp_view_opcode(const vrcp_view* view)
{
    return vrcp_view_u16(view, VRCP_HEADER_OPCODE);
}

uint16_t vrcp_view_status(const vrcp_view* view)
{
    return vrcp_view_u16(view, VRCP_HEADER_STATUS);
}

int vrcp_status_is_success(uint16_t status)
{
    // 0x0001 and 0x8112 pass; 0x0112 without bit 15 does not.
    return (status & VRCP_STATUS_CODE_MASK) == VRCP_STATUS_SUCCESS || (status & VRCP_STATUS_HAS_DATA) != 0;
}

kit_error vrcp_status_to_error(uint16_t status)
{
    return kit_error_from_vgcp_status((uint16_t)(status & VRCP_STATUS_CODE_MASK));
}

uint16_t vgcp_offset_resolve_sized(const vrcp_view* view, uint16_t offset, uint16_t lower, uint16_t upper,
                                   unsigned align_log2, uint16_t size)
{
    static const char* const function = "vgcp_offset_resolve_sized";
    // Offset 0 means an absent field, so it is turned down without a log line.
    if (view == NULL || offset == 0 || align_log2 > 4)
        return 0;
    uint16_t low = lower > VRCP_HEADER_SIZE ? lower : (uint16_t)VRCP_HEADER_SIZE;
    uint16_t high = view->length;
    if (upper != 0)
    {
        if (upper <= lower)
        {
            kit_log_printf_default(KIT_LOG_DEFAULT_NOTICE, "%s: upper bound %u < lower bound %u", function, upper,
                                   lower);
            return 0;
        }
        if (upper < high)
            high = upper;
    }
    // The upper end is exclusive: in a 40-byte message 39 is the last offset in range.
    if (offset < low || offset >= high)
    {
        kit_log_printf_default(KIT_LOG_DEFAULT_NOTICE, "%s: offset %u not in range %u .. %u", function, offset, low,
                               high);
        return 0;
    }
    // For align_log2 2 the mask is 3: offset 36 passes, 38 leaves 2 and is refused.
    uint16_t mask = (uint16_t)((1u << align_log2) - 1);
    if ((offset & mask) != 0)
    {
        kit_log_printf_default(KIT_LOG_DEFAULT_NOTICE, "%s: offset %u mismatched alignment %u (%x)", function, offset,
                               1u << align_log2, offset & mask);
        return 0;
    }
    if (vrcp_view_bytes(view, offset, size) == NULL)
    {
        // The offset is already known to be below the length, so the subtraction cannot wrap.
        kit_log_printf_default(KIT_LOG_DEFAULT_NOTICE, "%s: max size %u < min size %u", function,
                               (unsigned)(view->length - offset), size);
        return 0;
    }
    return offset;
}

uint16_t vgcp_offset_resolve_str_len(const vrcp_view* view, uint16_t offset, uint16_t lower, size_t* length)
{
    if (length != NULL)
        *length = 0;
    uint16_t at = vgcp_offset_resolve_sized(view, offset, lower, 0, 0, 1);
    if (at == 0)
        return 0;
    const uint8_t* start = vrcp_view_bytes(view, at, 1);
    // The search covers just the bytes left in the message, so an unterminated string is refused
    // instead of being read past the end.
    const void* end = memchr(start, 0, (size_t)view->length - at);
    if (end == NULL)
    {
        kit_log_printf_default(KIT_LOG_DEFAULT_NOTICE, "%s: string offset %u does not terminate within packet len %u",
                               "vgcp_offset_resolve_str_len", at, view->length);
        return 0;
    }
    if (length != NULL)
        *length = (size_t)((const uint8_t*)end - start);
    return at;
}

int vrcp_view_copy_string(const vrcp_view* view, uint16_t offset, uint16_t lower, char* field, size_t size)
{
    if (field == NULL || size == 0)
        return 0;
    // Emptied before the lookup, so each failure below leaves a terminated field.
    field[0] = '\0';
    size_t length = 0;
    uint16_t at = vgcp_offset_resolve_str_len(view, offset, lower, &length);
    if (at == 0)
        return 0;
    // The span includes the terminator found above, so the source ends inside the message. An
    // empty string also counts as found.
    kit_strlcpy(field, (const char*)vrcp_view_bytes(view, at, length + 1), size);
    return 1;
}
