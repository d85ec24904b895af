// DNS message codec for multicast DNS: names, a parser and a builder.
// The parser never allocates and never trusts a length from the wire; the
// builder writes into the caller's buffer. Shared by the DNS-SD client library
// and the simulated responder.
#pragma once

#include <cstddef>
#include <cstdint>

enum
{
    DNSWIRE_OK = 0,
    DNSWIRE_ERR_TRUNCATED = -1, // a read would run past the end of the message
    DNSWIRE_ERR_BADNAME = -2,   // over-long label or name, reserved label type
    DNSWIRE_ERR_POINTER = -3,   // compression pointer not pointing backwards, or too many
    DNSWIRE_ERR_NOSPACE = -4,   // the builder's buffer is full
    DNSWIRE_ERR_BADTEXT = -5,   // a presentation-form name that cannot be encoded
    DNSWIRE_ERR_PARAM = -6,     // missing argument or call out of order
    DNSWIRE_ERR_FORMAT = -7,    // a record whose data does not match its type
};

enum
{
    DNSWIRE_HEADER_SIZE = 12,
    DNSWIRE_MAX_LABEL = 63,
    DNSWIRE_MAX_NAME = 255,    // wire form, length bytes and the root included
    DNSWIRE_MAX_POINTERS = 64, // compression jumps followed for one name
    DNSWIRE_MAX_TEXT = 1009,   // presentation form with every byte escaped, terminated
};

enum
{
    DNSWIRE_TYPE_A = 1,
    DNSWIRE_TYPE_NS = 2,
    DNSWIRE_TYPE_CNAME = 5,
    DNSWIRE_TYPE_PTR = 12,
    DNSWIRE_TYPE_TXT = 16,
    DNSWIRE_TYPE_AAAA = 28,
    DNSWIRE_TYPE_SRV = 33,
    DNSWIRE_TYPE_ANY = 255,
    DNSWIRE_CLASS_IN = 1,
    DNSWIRE_CLASS_ANY = 255,
    // Top bit of the class: cache-flush in answers, unicast-response in questions.
    DNSWIRE_CLASS_TOP_BIT = 0x8000,
    DNSWIRE_FLAG_RESPONSE = 0x8000,
    DNSWIRE_FLAG_AUTHORITATIVE = 0x0400,
    DNSWIRE_FLAG_TRUNCATED = 0x0200,
};

enum dnswire_section
{
    DNSWIRE_SECTION_QUESTION = 0,
    DNSWIRE_SECTION_ANSWER = 1,
    DNSWIRE_SECTION_AUTHORITY = 2,
    DNSWIRE_SECTION_ADDITIONAL = 3,
};

// A domain name in uncompressed wire form: labels, each a length byte and its
// bytes, closed by a zero byte. `length` counts every byte including the zero.
struct dnswire_name
{
    uint8_t length;
    uint8_t bytes[DNSWIRE_MAX_NAME];
};

struct dnswire_header
{
    uint16_t id;
    uint16_t flags;
    uint16_t counts[4]; // questions, answers, authority, additional
};

struct dnswire_question
{
    dnswire_name name;
    uint16_t type;
    uint16_t rrclass; // top bit removed
    bool unicast_response;
};

struct dnswire_record
{
    enum dnswire_section section;
    dnswire_name name;
    uint16_t type;
    uint16_t rrclass; // top bit removed
    bool cache_flush;
    uint32_t ttl;
    uint16_t rdlength;
    size_t rdata_offset; // into the message; the rdata lies wholly inside it
};

// Walks a message in order: questions, then the records of all three sections.
struct dnswire_reader
{
    const uint8_t* message;
    size_t length;
    size_t offset;
    dnswire_header header;
    unsigned section;   // the section the next item comes from
    unsigned remaining; // items left in that section
};

// --- names ---------------------------------------------------------------

void dnswire_name_clear(dnswire_name* name); // the root name
int dnswire_name_append_label(dnswire_name* name, const uint8_t* label, size_t length);
int dnswire_name_append_name(dnswire_name* name, const dnswire_name* suffix);
// Presentation form: labels joined by '.', "\." and "\\" for themselves,
// "\DDD" for a byte value; a trailing '.' is optional; "" and "." are the root.
int dnswire_name_from_text(dnswire_name* name, const char* text);
// Writes the presentation form, terminated and always ending in '.'; '.' and
// '\' are escaped with '\', bytes outside 0x21..0x7E as "\DDD".
int dnswire_name_to_text(const dnswire_name* name, char* text, size_t capacity);
// Compares ignoring ASCII case, as DNS names compare.
bool dnswire_name_equal(const dnswire_name* a, const dnswire_name* b);
size_t dnswire_name_label_count(const dnswire_name* name);
// The label at `index` (0 = leftmost); false when there is no such label.
bool dnswire_name_label(const dnswire_name* name, size_t index, const uint8_t** label, size_t* length);
// The name left after dropping the first `count` labels.
int dnswire_name_suffix(const dnswire_name* name, size_t count, dnswire_name* suffix);
// Compares one label with text, ignoring ASCII case.
bool dnswire_label_equal_text(const uint8_t* label, size_t length, const char* text);

// --- parser --------------------------------------------------------------

// Bounds check used for every read: `offset + size <= length`, without overflow.
bool dnswire_span_ok(size_t length, size_t offset, size_t size);
// Reads a possibly compressed name at *offset and moves *offset past it.
int dnswire_read_name(const uint8_t* message, size_t length, size_t* offset, dnswire_name* name);

int dnswire_reader_init(dnswire_reader* reader, const uint8_t* message, size_t length);
// 1 with the next question, 0 when the question section is done, < 0 on error.
int dnswire_reader_next_question(dnswire_reader* reader, dnswire_question* question);
// 1 with the next record, 0 at the end of the message, < 0 on error. Skips any
// questions not yet read.
int dnswire_reader_next_record(dnswire_reader* reader, dnswire_record* record);

// The rdata of a name-carrying record (PTR, CNAME, NS) as a name.
int dnswire_record_target(const dnswire_reader* reader, const dnswire_record* record, dnswire_name* target);
struct dnswire_srv
{
    uint16_t priority;
    uint16_t weight;
    uint16_t port; // host order
    dnswire_name target;
};
int dnswire_record_srv(const dnswire_reader* reader, const dnswire_record* record, dnswire_srv* srv);
// Writes the record's rdata with any names decompressed, as it would appear on
// its own; the result length goes to *written.
int dnswire_record_rdata(const dnswire_reader* reader, const dnswire_record* record, uint8_t* out, size_t capacity,
                         size_t* written);

// --- builder -------------------------------------------------------------

enum
{
    DNSWIRE_BUILDER_MAX_NAMES = 64, // name offsets remembered for compression
};

struct dnswire_builder
{
    uint8_t* buffer;
    size_t capacity;
    size_t length;
    unsigned section;
    uint16_t counts[4];
    size_t name_count;
    uint16_t name_offsets[DNSWIRE_BUILDER_MAX_NAMES];
    bool uncompressed; // names written whole (a message peers compare byte for byte)
};

// Starts a message with the given id and flags (DNSWIRE_FLAG_*).
int dnswire_builder_init(dnswire_builder* builder, uint8_t* buffer, size_t capacity, uint16_t id, uint16_t flags);
// Each add either appends the whole item or leaves the message as it was.
// Items are added in section order; going back to an earlier section fails.
int dnswire_builder_add_question(dnswire_builder* builder, const dnswire_name* name, uint16_t type, uint16_t rrclass,
                                 bool unicast_response);
// A record with opaque rdata (A, TXT, ...).
int dnswire_builder_add_record(dnswire_builder* builder, enum dnswire_section section, const dnswire_name* name,
                               uint16_t type, uint16_t rrclass, bool cache_flush, uint32_t ttl, const uint8_t* rdata,
                               size_t rdlength);
// A record whose rdata is one name (PTR, CNAME, NS); the name is compressed.
int dnswire_builder_add_name_record(dnswire_builder* builder, enum dnswire_section section, const dnswire_name* name,
                                    uint16_t type, uint16_t rrclass, bool cache_flush, uint32_t ttl,
                                    const dnswire_name* target);
int dnswire_builder_add_srv(dnswire_builder* builder, enum dnswire_section section, const dnswire_name* name,
                            uint16_t rrclass, bool cache_flush, uint32_t ttl, const dnswire_srv* srv);
// From now on, names are written whole instead of pointing at earlier ones.
void dnswire_builder_set_uncompressed(dnswire_builder* builder);
// Writes the section counts into the header; the message length goes to *length.
int dnswire_builder_finish(dnswire_builder* builder, size_t* length);
