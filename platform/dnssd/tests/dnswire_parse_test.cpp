/*
 * Runs the parser over messages held in memory, both well-formed and damaged, and checks the
 * values or the exact error code that come back. A reader is initialised first, then questions and
 * records are pulled in message order, and rdata is decoded afterwards from the record together
 * with its reader. The malformed cases are assembled by with_header, labels and question_named,
 * which put the body right after the 12-byte header, so compression pointers in the tables can be
 * worked out by hand. The last two tests call dnswire_read_name and dnswire_span_ok directly, to
 * reach limits that are awkward to hit through a reader.
 */
#include "dnswire/dnswire.h"
#include "dnswire_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// A name that cannot be written comes back as "<bad>", so the comparison in the test fails visibly
// instead of using an unfilled buffer.
std::string text_of(const dnswire_name& name)
{
    char text[DNSWIRE_MAX_TEXT];
    if (dnswire_name_to_text(&name, text, sizeof text) != DNSWIRE_OK)
        return "<bad>";
    return text;
}

TEST(DnswireParse, HandWrittenResponse)
{
    dnswire_reader reader;
    ASSERT_EQ(DNSWIRE_OK, dnswire_reader_init(&reader, kResponse.data(), kResponse.size()));
    EXPECT_EQ(0x8400, reader.header.flags);
    dnswire_question question;
    // Zero questions is a normal end of section, not an error, and the reader can go straight on
    // to the records.
    EXPECT_EQ(0, dnswire_reader_next_question(&reader, &question));

    struct Expected
    {
        dnswire_section section;
        const char* name;
        uint16_t type;
        bool cache_flush;
        uint32_t ttl;
        // The length on the wire, with names still compressed. For the SRV record 16 is 6 bytes of
        // numbers, 8 for the label "Tandi-1" and 2 for a pointer.
        uint16_t rdlength;
    } expected[] = {
        {DNSWIRE_SECTION_ANSWER, "_velonet-cmc._udp.local.", DNSWIRE_TYPE_PTR, false, 4500, 10},
        {DNSWIRE_SECTION_ADDITIONAL, "Tandi-1._velonet-cmc._udp.local.", DNSWIRE_TYPE_SRV, true, 120, 16},
        {DNSWIRE_SECTION_ADDITIONAL, "Tandi-1._velonet-cmc._udp.local.", DNSWIRE_TYPE_TXT, true, 4500, 13},
        {DNSWIRE_SECTION_ADDITIONAL, "Tandi-1.local.", DNSWIRE_TYPE_A, true, 120, 4},
    };
    // Kept beyond the loop because the rdata checks below need both the records and the reader.
    dnswire_record records[4];
    for (int i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(1, dnswire_reader_next_record(&reader, &records[i]));
        EXPECT_EQ(expected[i].section, records[i].section);
        EXPECT_EQ(expected[i].name, text_of(records[i].name));
        EXPECT_EQ(expected[i].type, records[i].type);
        EXPECT_EQ(DNSWIRE_CLASS_IN, records[i].rrclass);
        EXPECT_EQ(expected[i].cache_flush, records[i].cache_flush);
        EXPECT_EQ(expected[i].ttl, records[i].ttl);
        EXPECT_EQ(expected[i].rdlength, records[i].rdlength);
    }
    dnswire_record extra;
    EXPECT_EQ(0, dnswire_reader_next_record(&reader, &extra));

    // The reader has reached the end by now; rdata is still readable because each record carries
    // its own offset into the message.
    dnswire_name target;
    ASSERT_EQ(DNSWIRE_OK, dnswire_record_target(&reader, &records[0], &target));
    EXPECT_EQ("Tandi-1._velonet-cmc._udp.local.", text_of(target));
    dnswire_srv srv;
    ASSERT_EQ(DNSWIRE_OK, dnswire_record_srv(&reader, &records[1], &srv));
    EXPECT_EQ(8800, srv.port);
    EXPECT_EQ("Tandi-1.local.", text_of(srv.target));
    EXPECT_EQ(0, memcmp(kResponse.data() + records[3].rdata_offset, "\x7f\x00\x00\x02", 4));

    // rdata with the names written out in full: what a cache keeps.
    uint8_t rdata[64];
    size_t written = 0;
    ASSERT_EQ(DNSWIRE_OK, dnswire_record_rdata(&reader, &records[1], rdata, sizeof rdata, &written));
    // 0x22, 0x60 is port 8800 in network order. With the pointer replaced by "local" and the root,
    // the 16 bytes on the wire become 21.
    const uint8_t srv_full[] = {0,   0,   0,   0, 0x22, 0x60, 7,   'T', 'a', 'n', 'd',
                                'i', '-', '1', 5, 'l',  'o',  'c', 'a', 'l', 0};
    ASSERT_EQ(sizeof srv_full, written);
    EXPECT_EQ(0, memcmp(srv_full, rdata, written));
    // Ten bytes would hold the numbers but not the whole target.
    EXPECT_EQ(DNSWIRE_ERR_NOSPACE, dnswire_record_rdata(&reader, &records[1], rdata, 10, &written));
}

TEST(DnswireParse, QuestionWithUnicastBit)
{
    // The question's name starts at offset 12, followed by type 0x00ff and class 0x8001. The top
    // bit of the class is the unicast flag and must be gone from rrclass, leaving 1.
    const std::vector<uint8_t> query = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x05, 'l',  'o',  'c',  'a',  'l',  0x00, 0x00, 0xff, 0x80, 0x01,
    };
    dnswire_reader reader;
    ASSERT_EQ(DNSWIRE_OK, dnswire_reader_init(&reader, query.data(), query.size()));
    dnswire_question question;
    ASSERT_EQ(1, dnswire_reader_next_question(&reader, &question));
    EXPECT_EQ("local.", text_of(question.name));
    EXPECT_EQ(DNSWIRE_TYPE_ANY, question.type);
    EXPECT_EQ(DNSWIRE_CLASS_IN, question.rrclass);
    EXPECT_TRUE(question.unicast_response);
    EXPECT_EQ(0, dnswire_reader_next_question(&reader, &question));
}

// The body always begins at offset 12, so the pointer 0xc0, 0x0c refers to its first byte. The
// counts are written as given and need not match the body, which lets a test announce more items
// than it supplies.
std::vector<uint8_t> with_header(uint16_t questions, uint16_t answers, std::vector<uint8_t> body)
{
    std::vector<uint8_t> m = {
        0, 0, 0x84, 0, (uint8_t)(questions >> 8), (uint8_t)questions, (uint8_t)(answers >> 8), (uint8_t)answers,
        0, 0, 0,    0};
    // Grown and copied rather than inserted: g++ 12 at -O3 warns falsely
    // (array-bounds) inside vector::insert here.
    const size_t header = m.size();
    m.resize(header + body.size());
    std::copy(body.begin(), body.end(), m.begin() + (std::ptrdiff_t)header);
    return m;
}

// Gives `count` labels of `length` bytes without a closing zero, so the caller can add more
// labels. For labels(3, 63) the length bytes fall at 0, 64 and 128 of 192 bytes. The length is not
// checked, since one case needs an illegal 64.
std::vector<uint8_t> labels(size_t count, size_t length)
{
    // Sized once and filled: growing it step by step trips the same false
    // warning of g++ 12 at -O3.
    std::vector<uint8_t> out(count * (1 + length), 'x');
    for (size_t i = 0; i < count; i++)
        out[i * (1 + length)] = (uint8_t)length;
    return out;
}

// Appends type PTR and class IN after the name. The name must bring its own ending, either a zero
// byte or a pointer.
std::vector<uint8_t> question_named(std::vector<uint8_t> name)
{
    name.insert(name.end(), {0x00, 0x0c, 0x00, 0x01});
    return with_header(1, 0, name);
}

// Malformed messages: each must be refused with the given error, never read past its end.
TEST(DnswireParse, MalformedMessagesAreRejected)
{
    // Both names share three full labels of 64 wire bytes each. Adding 62 + 1 gives 255, the
    // largest legal name, and adding 63 + 1 gives 256.
    std::vector<uint8_t> name_255 = labels(3, 63);
    auto tail = labels(1, 61);
    name_255.insert(name_255.end(), tail.begin(), tail.end());
    name_255.push_back(0);
    std::vector<uint8_t> name_256 = labels(3, 63);
    tail = labels(1, 62);
    name_256.insert(name_256.end(), tail.begin(), tail.end());
    name_256.push_back(0);

    // The forward pointer aims at offset 32, which lies inside the message, so its direction is
    // what gets it refused and not a bounds check. The pointer back into its own name does go
    // backwards, but following it would repeat the same label endlessly.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> message;
        // An error code, or 1 when the message must be read to its end without one.
        int expected;
    } cases[] = {
        {"header cut short", {0, 0, 0x84, 0, 0, 1, 0, 0, 0, 0, 0}, DNSWIRE_ERR_TRUNCATED},
        {"pointer to itself", question_named({0xc0, 0x0c}), DNSWIRE_ERR_POINTER},
        {"pointer forward", question_named({0xc0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         DNSWIRE_ERR_POINTER},
        {"pointer back into its own name", question_named({0x01, 'a', 0xc0, 0x0c}), DNSWIRE_ERR_POINTER},
        {"pointer cut short", with_header(1, 0, {0x01, 'a', 0xc0}), DNSWIRE_ERR_TRUNCATED},
        {"label length 64 (reserved type 01)", question_named(labels(1, 64)), DNSWIRE_ERR_BADNAME},
        {"label type 10", question_named({0x80, 0x00}), DNSWIRE_ERR_BADNAME},
        {"name of 255 bytes", question_named(name_255), 1},
        {"name of 256 bytes", question_named(name_256), DNSWIRE_ERR_BADNAME},
        {"label runs past the end", with_header(1, 0, {0x05, 'a', 'b'}), DNSWIRE_ERR_TRUNCATED},
        {"name without its end", with_header(1, 0, {0x01, 'a'}), DNSWIRE_ERR_TRUNCATED},
        {"question without type and class", with_header(1, 0, {0x00, 0x00, 0x0c, 0x00}), DNSWIRE_ERR_TRUNCATED},
        {"more questions than present", with_header(2, 0, {0x00, 0x00, 0x0c, 0x00, 0x01}), DNSWIRE_ERR_TRUNCATED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        dnswire_reader reader;
        int result = dnswire_reader_init(&reader, c.message.data(), c.message.size());
        dnswire_question question;
        if (result == DNSWIRE_OK)
        {
            // Reads until something other than a question comes back: with two announced and one
            // present, the first call succeeds and the second must report the truncation.
            do
                result = dnswire_reader_next_question(&reader, &question);
            while (result == 1);
        }
        if (c.expected == 1)
        {
            EXPECT_EQ(0, result);
            continue;
        }
        EXPECT_EQ(c.expected, result);
    }
}

TEST(DnswireParse, MalformedRecordsAreRejected)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> body; // one answer record
        int expected_record;
        // Looked at only when the record itself was read; 1 then means the target must decode.
        int expected_target; // reading the rdata as a name (PTR)
    } cases[] = {
        {"fixed fields cut short", {0x00, 0x00, 0x0c, 0x00, 0x01, 0x00}, DNSWIRE_ERR_TRUNCATED, 0},
        {"rdata longer than the message",
         {0x00, 0x00, 0x0c, 0x00, 0x01, 0, 0, 0, 10, 0x00, 0x05, 0x01, 'a'},
         DNSWIRE_ERR_TRUNCATED,
         0},
        {"PTR target running past its rdata",
         {0x00, 0x00, 0x0c, 0x00, 0x01, 0, 0, 0, 10, 0x00, 0x02, 0x03, 'a', 'b', 'c', 0x00},
         1,
         DNSWIRE_ERR_TRUNCATED},
        {"PTR target shorter than its rdata",
         {0x00, 0x00, 0x0c, 0x00, 0x01, 0, 0, 0, 10, 0x00, 0x04, 0x01, 'a', 0x00, 0x00},
         1,
         DNSWIRE_ERR_FORMAT},
        {"PTR target pointing forward",
         {0x00, 0x00, 0x0c, 0x00, 0x01, 0, 0, 0, 10, 0x00, 0x02, 0xc0, 0x19},
         1,
         DNSWIRE_ERR_POINTER},
        {"PTR target pointing back", {0x00, 0x00, 0x0c, 0x00, 0x01, 0, 0, 0, 10, 0x00, 0x02, 0xc0, 0x0c}, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> message = with_header(0, 1, c.body);
        dnswire_reader reader;
        ASSERT_EQ(DNSWIRE_OK, dnswire_reader_init(&reader, message.data(), message.size()));
        dnswire_record record;
        int got = dnswire_reader_next_record(&reader, &record);
        EXPECT_EQ(c.expected_record, got);
        if (got != 1)
            continue;
        dnswire_name target;
        int err = dnswire_record_target(&reader, &record, &target);
        EXPECT_EQ(c.expected_target == 1 ? DNSWIRE_OK : c.expected_target, err);
    }
}

TEST(DnswireParse, PointerChainsAreBounded)
{
    // A root name at 12, then pointers each pointing at the one before: every
    // jump goes backwards, so only the count can stop a long chain.
    std::vector<uint8_t> message(12, 0);
    message.push_back(0x00);
    size_t previous = 12;
    // Pointers land at 13, 15 and so on, each two bytes long. One more than the limit is written,
    // so starting at the last or the one before it tests both sides.
    for (int i = 0; i < DNSWIRE_MAX_POINTERS + 1; i++)
    {
        size_t here = message.size();
        message.push_back((uint8_t)(0xc0 | (previous >> 8)));
        message.push_back((uint8_t)previous);
        previous = here;
    }
    dnswire_name name;
    size_t at = previous; // the last pointer: DNSWIRE_MAX_POINTERS + 1 jumps
    EXPECT_EQ(DNSWIRE_ERR_POINTER, dnswire_read_name(message.data(), message.size(), &at, &name));
    at = previous - 2; // exactly the limit
    EXPECT_EQ(DNSWIRE_OK, dnswire_read_name(message.data(), message.size(), &at, &name));
    // The offset moves past the two-byte pointer where reading began, not past the place the chain
    // led to.
    EXPECT_EQ(previous, at);
    EXPECT_EQ(1, name.length);
}

TEST(DnswireParse, SpanCheckDoesNotOverflow)
{
    EXPECT_TRUE(dnswire_span_ok(10, 10, 0));
    EXPECT_FALSE(dnswire_span_ok(10, 11, 0));
    // 2 + SIZE_MAX wraps round to 1, which a plain sum would accept as being within 10.
    EXPECT_FALSE(dnswire_span_ok(10, 2, SIZE_MAX));
    EXPECT_TRUE(dnswire_span_ok(10, 2, 8));
    EXPECT_FALSE(dnswire_span_ok(10, 2, 9));
}

} // namespace
