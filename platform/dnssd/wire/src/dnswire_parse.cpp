// DNS message parser. Every read goes through dnswire_span_ok; names are
// copied into bounded fields and compression pointers must point backwards,
// so a loop cannot form, and their number is capped as well.
#include "dnswire/dnswire.h"

#include <cstring>

// The offset is compared first so that the subtraction cannot wrap, and offset + size, which
// could, is never formed. With length 12 and offset 10, a size of 2 fits and a size of 4 does not.
bool dnswire_span_ok(size_t length, size_t offset, size_t size)
{
    return offset <= length && size <= length - offset;
}

static uint16_t dnswire__u16(const uint8_t* p)
{
    return (uint16_t)((p[0] << 8) | p[1]);
}

static uint32_t dnswire__u32(const uint8_t* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// Copies labels one by one into the name, following compression pointers, until the zero byte that
// ends it. On success the offset moves past the name as it stands at the caller's position, not
// past the place a pointer led to. On failure the offset and the name's length keep their values,
// but the name's bytes may already be overwritten.
int dnswire_read_name(const uint8_t* message, size_t length, size_t* offset, dnswire_name* name)
{
    if (!message || !offset || !name)
        return DNSWIRE_ERR_PARAM;
    size_t at = *offset;
    size_t resume = 0; // where the caller continues once a pointer was taken
    bool jumped = false;
    size_t limit = at; // a pointer must point before this
    unsigned jumps = 0;
    size_t out = 0;
    for (;;)
    {
        if (!dnswire_span_ok(length, at, 1))
            return DNSWIRE_ERR_TRUNCATED;
        uint8_t byte = message[at];
        uint8_t kind = byte & 0xC0;
        if (kind == 0xC0)
        {
            if (!dnswire_span_ok(length, at, 2))
                return DNSWIRE_ERR_TRUNCATED;
            // The low 14 bits are the offset from the start of the message: 0xC00C gives 12. For a
            // name that starts at 30 this is accepted and 12 becomes the new limit. If the labels
            // at 12 then run forward into the same pointer, its target 12 is no longer below the
            // limit and the read fails instead of looping.
            size_t target = dnswire__u16(message + at) & 0x3FFF;
            if (target >= limit || ++jumps > DNSWIRE_MAX_POINTERS)
                return DNSWIRE_ERR_POINTER;
            if (!jumped)
            {
                // Only the first pointer sets this: in the caller's stream the name ends right
                // after those two bytes, however many jumps follow.
                resume = at + 2;
                jumped = true;
            }
            limit = target;
            at = target;
            continue;
        }
        // The top bits 01 and 10 mark neither a plain label nor a pointer.
        if (kind != 0)
            return DNSWIRE_ERR_BADNAME;
        if (byte == 0)
        {
            if (out + 1 > DNSWIRE_MAX_NAME)
                return DNSWIRE_ERR_BADNAME;
            name->bytes[out++] = 0;
            name->length = (uint8_t)out;
            *offset = jumped ? resume : at + 1;
            return DNSWIRE_OK;
        }
        if (!dnswire_span_ok(length, at, 1 + (size_t)byte))
            return DNSWIRE_ERR_TRUNCATED;
        // Leave room for the closing zero byte.
        if (out + 1 + byte + 1 > DNSWIRE_MAX_NAME)
            return DNSWIRE_ERR_BADNAME;
        // The length byte is copied together with its label, so the output is already in
        // uncompressed wire form.
        memcpy(name->bytes + out, message + at, 1 + (size_t)byte);
        out += 1 + (size_t)byte;
        at += 1 + (size_t)byte;
    }
}

// Reads the 12-byte header and places the reader on the first question. The message is not copied,
// so it must outlive the reader and the records read through it.
int dnswire_reader_init(dnswire_reader* reader, const uint8_t* message, size_t length)
{
    if (!reader || !message)
        return DNSWIRE_ERR_PARAM;
    if (!dnswire_span_ok(length, 0, DNSWIRE_HEADER_SIZE))
        return DNSWIRE_ERR_TRUNCATED;
    memset(reader, 0, sizeof *reader);
    reader->message = message;
    reader->length = length;
    reader->offset = DNSWIRE_HEADER_SIZE;
    reader->header.id = dnswire__u16(message);
    reader->header.flags = dnswire__u16(message + 2);
    for (int i = 0; i < 4; i++)
        reader->header.counts[i] = dnswire__u16(message + 4 + 2 * i);
    reader->section = DNSWIRE_SECTION_QUESTION;
    reader->remaining = reader->header.counts[0];
    return DNSWIRE_OK;
}

// Returns 1 for a question read, 0 when none is left, or an error code. The reader moves only
// after the whole question was read, so calling again after an error meets the same bytes.
int dnswire_reader_next_question(dnswire_reader* reader, dnswire_question* question)
{
    if (!reader || !question)
        return DNSWIRE_ERR_PARAM;
    if (reader->section != DNSWIRE_SECTION_QUESTION || reader->remaining == 0)
        return 0;
    size_t at = reader->offset;
    int err = dnswire_read_name(reader->message, reader->length, &at, &question->name);
    if (err != DNSWIRE_OK)
        return err;
    if (!dnswire_span_ok(reader->length, at, 4))
        return DNSWIRE_ERR_TRUNCATED;
    question->type = dnswire__u16(reader->message + at);
    // Multicast DNS uses the top bit of a question's class to ask for a unicast answer, so it is
    // split off and the class compares equal with or without it.
    uint16_t rrclass = dnswire__u16(reader->message + at + 2);
    question->rrclass = rrclass & 0x7FFF;
    question->unicast_response = (rrclass & DNSWIRE_CLASS_TOP_BIT) != 0;
    reader->offset = at + 4;
    reader->remaining--;
    return 1;
}

// Returns 1, 0 or an error code like dnswire_reader_next_question. Questions not yet read are
// parsed and dropped first, since their size is known only by walking them; once this has moved on
// to a later section, no more questions can be read.
int dnswire_reader_next_record(dnswire_reader* reader, dnswire_record* record)
{
    if (!reader || !record)
        return DNSWIRE_ERR_PARAM;
    while (reader->section == DNSWIRE_SECTION_QUESTION && reader->remaining > 0)
    {
        dnswire_question skipped;
        int got = dnswire_reader_next_question(reader, &skipped);
        if (got < 0)
            return got;
    }
    // A loop, because several sections in a row may be empty: with counts 1, 0, 0, 2 it passes two
    // of them and stops at the additional records.
    while (reader->remaining == 0)
    {
        if (reader->section >= DNSWIRE_SECTION_ADDITIONAL)
            return 0;
        reader->section++;
        reader->remaining = reader->header.counts[reader->section];
    }
    size_t at = reader->offset;
    int err = dnswire_read_name(reader->message, reader->length, &at, &record->name);
    if (err != DNSWIRE_OK)
        return err;
    if (!dnswire_span_ok(reader->length, at, 10))
        return DNSWIRE_ERR_TRUNCATED;
    const uint8_t* fixed = reader->message + at;
    record->section = (enum dnswire_section)reader->section;
    record->type = dnswire__u16(fixed);
    // In a record the same top bit is the multicast DNS cache-flush mark, not part of the class.
    uint16_t rrclass = dnswire__u16(fixed + 2);
    record->rrclass = rrclass & 0x7FFF;
    record->cache_flush = (rrclass & DNSWIRE_CLASS_TOP_BIT) != 0;
    record->ttl = dnswire__u32(fixed + 4);
    record->rdlength = dnswire__u16(fixed + 8);
    record->rdata_offset = at + 10;
    // Checked here once, so the functions that take the record later can use its rdata range with
    // the same reader without testing it against the message again.
    if (!dnswire_span_ok(reader->length, record->rdata_offset, record->rdlength))
        return DNSWIRE_ERR_TRUNCATED;
    reader->offset = record->rdata_offset + record->rdlength;
    reader->remaining--;
    return 1;
}

// Reads a name that must start and (apart from pointers) lie inside the rdata.
static int dnswire__rdata_name(const dnswire_reader* reader, const dnswire_record* record, size_t skip,
                               dnswire_name* name, size_t* end)
{
    // Passing this as the message length still lets pointers work: they only lead backwards, to
    // bytes before the rdata's end.
    size_t rdata_end = record->rdata_offset + record->rdlength;
    size_t at = record->rdata_offset + skip;
    if (skip > record->rdlength)
        return DNSWIRE_ERR_FORMAT;
    // Bounding the read by the rdata keeps a name from running into the next record.
    int err = dnswire_read_name(reader->message, rdata_end, &at, name);
    if (err != DNSWIRE_OK)
        return err;
    *end = at;
    return DNSWIRE_OK;
}

// For rdata that is exactly one name. Bytes left over after the name make the record malformed.
int dnswire_record_target(const dnswire_reader* reader, const dnswire_record* record, dnswire_name* target)
{
    if (!reader || !record || !target)
        return DNSWIRE_ERR_PARAM;
    size_t end;
    int err = dnswire__rdata_name(reader, record, 0, target, &end);
    if (err != DNSWIRE_OK)
        return err;
    if (end != record->rdata_offset + record->rdlength)
        return DNSWIRE_ERR_FORMAT;
    return DNSWIRE_OK;
}

int dnswire_record_srv(const dnswire_reader* reader, const dnswire_record* record, dnswire_srv* srv)
{
    if (!reader || !record || !srv)
        return DNSWIRE_ERR_PARAM;
    // Three 16-bit fields take 6 bytes and the shortest target, the root, takes 1.
    if (record->rdlength < 7)
        return DNSWIRE_ERR_FORMAT;
    const uint8_t* p = reader->message + record->rdata_offset;
    srv->priority = dnswire__u16(p);
    srv->weight = dnswire__u16(p + 2);
    srv->port = dnswire__u16(p + 4);
    size_t end;
    int err = dnswire__rdata_name(reader, record, 6, &srv->target, &end);
    if (err != DNSWIRE_OK)
        return err;
    if (end != record->rdata_offset + record->rdlength)
        return DNSWIRE_ERR_FORMAT;
    return DNSWIRE_OK;
}

// Copies the rdata in a form that stands on its own. A compression pointer means something only
// inside its message, so names in the types listed here are written out in full and the result can
// be longer than rdlength. The written count is set only on success.
int dnswire_record_rdata(const dnswire_reader* reader, const dnswire_record* record, uint8_t* out, size_t capacity,
                         size_t* written)
{
    if (!reader || !record || (!out && capacity > 0) || !written)
        return DNSWIRE_ERR_PARAM;
    size_t prefix = 0;
    dnswire_name name;
    switch (record->type)
    {
    case DNSWIRE_TYPE_PTR:
    case DNSWIRE_TYPE_CNAME:
    case DNSWIRE_TYPE_NS: {
        int err = dnswire_record_target(reader, record, &name);
        if (err != DNSWIRE_OK)
            return err;
        break;
    }
    case DNSWIRE_TYPE_SRV: {
        dnswire_srv srv;
        int err = dnswire_record_srv(reader, record, &srv);
        if (err != DNSWIRE_OK)
            return err;
        name = srv.target;
        // The priority, weight and port contain no name and are copied as they came. With a
        // two-byte pointer as target the rdata has 8 bytes; if it leads to "host.local.", 12 bytes
        // in wire form, the output has 6 + 12 = 18.
        prefix = 6;
        break;
    }
    default:
        if (record->rdlength > capacity)
            return DNSWIRE_ERR_NOSPACE;
        memcpy(out, reader->message + record->rdata_offset, record->rdlength);
        *written = record->rdlength;
        return DNSWIRE_OK;
    }
    // Tested against the expanded size, not rdlength, and before the first copy.
    if (prefix + name.length > capacity)
        return DNSWIRE_ERR_NOSPACE;
    memcpy(out, reader->message + record->rdata_offset, prefix);
    memcpy(out + prefix, name.bytes, name.length);
    *written = prefix + name.length;
    return DNSWIRE_OK;
}
