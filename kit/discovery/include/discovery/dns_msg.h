// A small DNS message writer: enough to build a query of questions into a
// caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/error.h"

enum
{
    DNS_MSG_HEADER_SIZE = 12,
    DNS_MSG_SECTION_QUESTION = 0,
    DNS_MSG_CLASS_IN = 1,
    DNS_MSG_TYPE_PTR = 12,
    DNS_MSG_MAX_LABEL = 63,
    DNS_MSG_MAX_TEXTS = 32
};

typedef struct dns_msg
{
    uint8_t* buffer;
    size_t size;
    size_t used;
    uint32_t section;
    uint16_t record_class;
} dns_msg;

// Zero-fills the buffer and leaves room for the header (ID 0, flags 0, no
// records). INVALIDPARAMETER for no buffer or size 0.
kit_error dns_msg_init(dns_msg* msg, uint8_t* buffer, size_t size);

// One label from a dotted text: the bytes up to the next unescaped '.' or the
// end. "\." and "\\" stand for themselves and "\" with exactly three decimal
// digits for that byte (up to 255). On success *text points at the '.' or
// the end and *length holds the label's length. INVALIDDATA for another or an
// unfinished escape; RANGE for a label of 64 bytes or more or one that does
// not fit into size bytes.
kit_error dns_label_from_text(const char** text, uint8_t* label, size_t size, size_t* length);

// Appends a question of this type whose name is the labels of the texts that
// follow (at most 32), ended by a null, an empty text or one that begins with
// '.'; a trailing '.' ends a text. *added (optional) gets the number of bytes
// written. Any failure leaves the message as it was: INVALIDSTATE outside the
// question section, INVALIDDATA or RANGE for a text that does not encode,
// NOBUFS when the question does not fit.
kit_error dns_msg_add_question(dns_msg* msg, uint16_t type, size_t* added, ...);
