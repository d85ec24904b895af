// DNS message builder with name compression. Each add writes a whole item or
// restores the message, so a full buffer never leaves half a record behind.
#include "dnswire/dnswire.h"

#include <cstring>

// Stores the high byte first, as DNS requires, whatever the host's byte order: 0x1234 becomes 12
// 34. There is no bounds check here, so callers must have made sure of the room.
static void dnswire__put16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

static void dnswire__put32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// The builder keeps a pointer to the caller's buffer, which must stay valid until the message is
// finished and used. A failed call leaves both builder and buffer untouched.
int dnswire_builder_init(dnswire_builder* builder, uint8_t* buffer, size_t capacity, uint16_t id, uint16_t flags)
{
    if (!builder || !buffer)
        return DNSWIRE_ERR_PARAM;
    if (capacity < DNSWIRE_HEADER_SIZE)
        return DNSWIRE_ERR_NOSPACE;
    // Also clears the uncompressed flag and the remembered names, so a builder can be reused for a
    // new message.
    memset(builder, 0, sizeof *builder);
    builder->buffer = buffer;
    // Offsets beyond 14 bits cannot be compression targets; cap what we use.
    builder->capacity = capacity > 0xFFFF ? 0xFFFF : capacity;
    // The four section counts stay zero until dnswire_builder_finish fills them in.
    memset(buffer, 0, DNSWIRE_HEADER_SIZE);
    dnswire__put16(buffer, id);
    dnswire__put16(buffer + 2, flags);
    builder->length = DNSWIRE_HEADER_SIZE;
    builder->section = DNSWIRE_SECTION_QUESTION;
    return DNSWIRE_OK;
}

// Where the message ended before an item, so a failed add can take it back.
struct dnswire__mark
{
    size_t length;
    // Has to go back together with the length, or the table would keep offsets into bytes that the
    // next item overwrites.
    size_t name_count;
};

// Section and counts are not part of the mark because they change only once an item is complete.
static dnswire__mark dnswire__mark_of(const dnswire_builder* builder)
{
    return dnswire__mark{builder->length, builder->name_count};
}

// Passes `err` through, restoring the message to `mark` when it is an error.
static int dnswire__settle(dnswire_builder* builder, dnswire__mark mark, int err)
{
    if (err != DNSWIRE_OK)
    {
        // The bytes already written stay in the buffer, but they are now beyond the message's end
        // and the next add writes over them.
        builder->length = mark.length;
        builder->name_count = mark.name_count;
    }
    return err;
}

// Finds an earlier written name equal to `suffix`, for a compression pointer.
static bool dnswire__find_name(const dnswire_builder* builder, const dnswire_name* suffix, uint16_t* offset)
{
    // Each remembered offset is the start of a label, so it stands for the whole suffix from there
    // on. Reading it back with dnswire_read_name also expands names that themselves end in a
    // pointer. The match ignores case, so a name may come out in the spelling that was written
    // first.
    for (size_t i = 0; i < builder->name_count; i++)
    {
        size_t at = builder->name_offsets[i];
        dnswire_name written;
        // Skipping is normal here: labels of the name now being written are already in the table
        // but have no ending yet, so reading them runs into the end of the message. `at` is a copy
        // because the read moves it.
        if (dnswire_read_name(builder->buffer, builder->length, &at, &written) != DNSWIRE_OK)
            continue;
        if (dnswire_name_equal(&written, suffix))
        {
            *offset = builder->name_offsets[i];
            return true;
        }
    }
    return false;
}

static void dnswire__remember(dnswire_builder* builder, size_t offset)
{
    // A pointer has 14 bits for its offset, so nothing from 0x4000 on can be a target. Dropping
    // such an offset, or one that finds the table full, costs some compression but leaves the
    // message correct.
    if (builder->name_count < DNSWIRE_BUILDER_MAX_NAMES && offset < 0x4000)
        builder->name_offsets[builder->name_count++] = (uint16_t)offset;
}

// Writes `name` at the end, replacing its longest already-written suffix with a pointer.
static int dnswire__write_name(dnswire_builder* builder, const dnswire_name* name)
{
    size_t labels = dnswire_name_label_count(name);
    dnswire__mark mark = dnswire__mark_of(builder);
    // Tries the whole name first and drops one label at a time, so the first hit is the longest
    // match. Example: with "_udp.local." at 12, "local" starts at 17. Writing "x.local." finds no
    // match at first and stores 01 'x', then finds "local" and stores C0 11, four bytes in all.
    for (size_t skip = 0; skip <= labels; skip++)
    {
        dnswire_name suffix;
        if (dnswire_name_suffix(name, skip, &suffix) != DNSWIRE_OK)
            return DNSWIRE_ERR_PARAM;
        uint16_t target;
        // The root is left out of the search because its single zero byte is shorter than a
        // two-byte pointer.
        if (skip < labels && !builder->uncompressed && dnswire__find_name(builder, &suffix, &target))
        {
            if (!dnswire_span_ok(builder->capacity, builder->length, 2))
                return dnswire__settle(builder, mark, DNSWIRE_ERR_NOSPACE);
            // The two top bits mark a pointer. They cannot collide with the target, since
            // dnswire__remember keeps only offsets below 0x4000.
            dnswire__put16(builder->buffer + builder->length, (uint16_t)(0xC000 | target));
            builder->length += 2;
            return DNSWIRE_OK;
        }
        if (skip == labels)
        {
            if (!dnswire_span_ok(builder->capacity, builder->length, 1))
                return dnswire__settle(builder, mark, DNSWIRE_ERR_NOSPACE);
            builder->buffer[builder->length++] = 0;
            return DNSWIRE_OK;
        }
        const uint8_t* label;
        size_t length;
        // `skip` is below the label count here, so the label exists and both outputs are set.
        dnswire_name_label(name, skip, &label, &length);
        if (!dnswire_span_ok(builder->capacity, builder->length, 1 + length))
            return dnswire__settle(builder, mark, DNSWIRE_ERR_NOSPACE);
        // Must come before the length moves on, because a pointer has to lead to the label's
        // length byte.
        dnswire__remember(builder, builder->length);
        builder->buffer[builder->length] = (uint8_t)length;
        memcpy(builder->buffer + builder->length + 1, label, length);
        builder->length += 1 + length;
    }
    return DNSWIRE_OK;
}

void dnswire_builder_set_uncompressed(dnswire_builder* builder)
{
    // Call this after dnswire_builder_init, which clears the flag. Names already written keep
    // their pointers.
    if (builder)
        builder->uncompressed = true;
}

// Only checks; the section moves forward when a record is completed. A failed add to a later
// section therefore doesn't block further items in the current one.
static int dnswire__enter_section(dnswire_builder* builder, unsigned section)
{
    if (section < builder->section || section > DNSWIRE_SECTION_ADDITIONAL)
        return DNSWIRE_ERR_PARAM;
    // The header stores each count in 16 bits, so one more item would wrap it to zero.
    if (builder->counts[section] == 0xFFFF)
        return DNSWIRE_ERR_NOSPACE;
    return DNSWIRE_OK;
}

static bool dnswire__name_ok(const dnswire_name* name)
{
    if (!name || name->length == 0 || name->length > DNSWIRE_MAX_NAME)
        return false;
    // Walk the labels so a hand-filled name cannot make us read past it.
    size_t at = 0;
    while (at < name->length && name->bytes[at] != 0)
    {
        if (name->bytes[at] > DNSWIRE_MAX_LABEL)
            return false;
        at += 1 + name->bytes[at];
    }
    // The closing zero must be the last byte counted. For "local." `at` goes from 0 to 6, and 6 +
    // 1 matches the length 7. A label reaching past the end, a missing zero or bytes after an
    // early zero all fail this test.
    return at + 1 == name->length;
}

int dnswire_builder_add_question(dnswire_builder* builder, const dnswire_name* name, uint16_t type, uint16_t rrclass,
                                 bool unicast_response)
{
    if (!builder || !dnswire__name_ok(name))
        return DNSWIRE_ERR_PARAM;
    int err = dnswire__enter_section(builder, DNSWIRE_SECTION_QUESTION);
    if (err != DNSWIRE_OK)
        return err;
    // dnswire__write_name undoes only its own failures. This mark also covers a name that fitted
    // when the four bytes after it do not.
    dnswire__mark mark = dnswire__mark_of(builder);
    err = dnswire__write_name(builder, name);
    if (err == DNSWIRE_OK && !dnswire_span_ok(builder->capacity, builder->length, 4))
        err = DNSWIRE_ERR_NOSPACE;
    if (err != DNSWIRE_OK)
        return dnswire__settle(builder, mark, err);
    dnswire__put16(builder->buffer + builder->length, type);
    // Bit 15 is cleared first, so it is set by the flag alone and a caller cannot switch it on
    // through rrclass.
    dnswire__put16(builder->buffer + builder->length + 2,
                   (uint16_t)((rrclass & 0x7FFF) | (unicast_response ? DNSWIRE_CLASS_TOP_BIT : 0)));
    builder->length += 4;
    builder->counts[DNSWIRE_SECTION_QUESTION]++;
    return DNSWIRE_OK;
}

// Writes the owner name and fixed fields; returns the offset of the rdata length.
static int dnswire__begin_record(dnswire_builder* builder, unsigned section, const dnswire_name* name, uint16_t type,
                                 uint16_t rrclass, bool cache_flush, uint32_t ttl, size_t* rdlength_at)
{
    if (!dnswire__name_ok(name))
        return DNSWIRE_ERR_PARAM;
    int err = dnswire__enter_section(builder, section);
    if (err != DNSWIRE_OK)
        return err;
    // Errors are returned here without undoing anything written; the calling add function restores
    // the message from its own mark.
    err = dnswire__write_name(builder, name);
    if (err != DNSWIRE_OK)
        return err;
    // Type 2, class 2, TTL 4 and rdata length 2 make the ten bytes.
    if (!dnswire_span_ok(builder->capacity, builder->length, 10))
        return DNSWIRE_ERR_NOSPACE;
    uint8_t* p = builder->buffer + builder->length;
    dnswire__put16(p, type);
    dnswire__put16(p + 2, (uint16_t)((rrclass & 0x7FFF) | (cache_flush ? DNSWIRE_CLASS_TOP_BIT : 0)));
    dnswire__put32(p + 4, ttl);
    *rdlength_at = builder->length + 8;
    // The rdata length is still unwritten at this point; dnswire__end_record fills it in once the
    // rdata is in place.
    builder->length += 10;
    return DNSWIRE_OK;
}

static int dnswire__end_record(dnswire_builder* builder, unsigned section, size_t rdlength_at)
{
    // Measured from what was really written, because compression makes a name's size unknown
    // beforehand. With the length field at 50, rdata starts at 52, and an end at 68 gives 16.
    size_t rdlength = builder->length - (rdlength_at + 2);
    if (rdlength > 0xFFFF)
        return DNSWIRE_ERR_NOSPACE;
    dnswire__put16(builder->buffer + rdlength_at, (uint16_t)rdlength);
    // The record becomes part of the message here: from now on earlier sections are closed and the
    // count includes it.
    builder->section = section;
    builder->counts[section]++;
    return DNSWIRE_OK;
}

// The rdata is copied as it stands, so names inside it are neither compressed nor remembered as
// pointer targets. A null `rdata` is accepted only with a length of zero.
int dnswire_builder_add_record(dnswire_builder* builder, enum dnswire_section section, const dnswire_name* name,
                               uint16_t type, uint16_t rrclass, bool cache_flush, uint32_t ttl, const uint8_t* rdata,
                               size_t rdlength)
{
    if (!builder || (!rdata && rdlength > 0) || section == DNSWIRE_SECTION_QUESTION)
        return DNSWIRE_ERR_PARAM;
    dnswire__mark mark = dnswire__mark_of(builder);
    size_t rdlength_at = 0;
    int err = dnswire__begin_record(builder, section, name, type, rrclass, cache_flush, ttl, &rdlength_at);
    if (err == DNSWIRE_OK && !dnswire_span_ok(builder->capacity, builder->length, rdlength))
        err = DNSWIRE_ERR_NOSPACE;
    if (err == DNSWIRE_OK)
    {
        if (rdlength > 0)
            memcpy(builder->buffer + builder->length, rdata, rdlength);
        builder->length += rdlength;
        err = dnswire__end_record(builder, section, rdlength_at);
    }
    // Both outcomes pass through here; on success the mark is ignored.
    return dnswire__settle(builder, mark, err);
}

int dnswire_builder_add_name_record(dnswire_builder* builder, enum dnswire_section section, const dnswire_name* name,
                                    uint16_t type, uint16_t rrclass, bool cache_flush, uint32_t ttl,
                                    const dnswire_name* target)
{
    // The target is checked before anything is written; the owner name is checked in
    // dnswire__begin_record.
    if (!builder || !dnswire__name_ok(target) || section == DNSWIRE_SECTION_QUESTION)
        return DNSWIRE_ERR_PARAM;
    dnswire__mark mark = dnswire__mark_of(builder);
    size_t rdlength_at = 0;
    int err = dnswire__begin_record(builder, section, name, type, rrclass, cache_flush, ttl, &rdlength_at);
    // The owner name was remembered a moment ago, so the target can point into it. With owner
    // "_udp.local." and target "x._udp.local.", the rdata is just the label "x" and a pointer,
    // four bytes.
    if (err == DNSWIRE_OK)
        err = dnswire__write_name(builder, target);
    if (err == DNSWIRE_OK)
        err = dnswire__end_record(builder, section, rdlength_at);
    return dnswire__settle(builder, mark, err);
}

int dnswire_builder_add_srv(dnswire_builder* builder, enum dnswire_section section, const dnswire_name* name,
                            uint16_t rrclass, bool cache_flush, uint32_t ttl, const dnswire_srv* srv)
{
    if (!builder || !srv || !dnswire__name_ok(&srv->target) || section == DNSWIRE_SECTION_QUESTION)
        return DNSWIRE_ERR_PARAM;
    dnswire__mark mark = dnswire__mark_of(builder);
    size_t rdlength_at = 0;
    int err = dnswire__begin_record(builder, section, name, DNSWIRE_TYPE_SRV, rrclass, cache_flush, ttl, &rdlength_at);
    // Room for priority, weight and port only; dnswire__write_name checks the space for the target
    // itself.
    if (err == DNSWIRE_OK && !dnswire_span_ok(builder->capacity, builder->length, 6))
        err = DNSWIRE_ERR_NOSPACE;
    if (err == DNSWIRE_OK)
    {
        uint8_t* p = builder->buffer + builder->length;
        dnswire__put16(p, srv->priority);
        dnswire__put16(p + 2, srv->weight);
        dnswire__put16(p + 4, srv->port);
        builder->length += 6;
        err = dnswire__write_name(builder, &srv->target);
    }
    if (err == DNSWIRE_OK)
        err = dnswire__end_record(builder, section, rdlength_at);
    return dnswire__settle(builder, mark, err);
}

// Changes nothing in the builder, so more items can be added and the function called again to
// refresh the counts. Until it has run, the header announces no items at all.
int dnswire_builder_finish(dnswire_builder* builder, size_t* length)
{
    if (!builder || !length)
        return DNSWIRE_ERR_PARAM;
    // The counts take two bytes each from offset 4, after id and flags, in the order of the
    // dnswire_section values.
    for (int i = 0; i < 4; i++)
        dnswire__put16(builder->buffer + 4 + 2 * i, builder->counts[i]);
    *length = builder->length;
    return DNSWIRE_OK;
}
