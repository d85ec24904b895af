/*
 * Checks the bytes that the DNS message builder writes into a caller's buffer, and how it behaves
 * when a call is refused. Each test sets up a builder over a stack array, turns dotted text into
 * wire-form names where it needs them, and adds questions or records. Successful builds are copied
 * out and compared with known bytes, with an earlier snapshot, or by reading them back. Order
 * matters: sections may only move forward, and a name can be shortened to a pointer only if its
 * suffix was written earlier.
 */
#include "dnswire/dnswire.h"
#include "dnswire_samples.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Uses EXPECT because the fatal ASSERT macros need a function returning void. A failed conversion
// is reported, but the test still goes on with the name.
dnswire_name name_of(const char* text)
{
    dnswire_name name;
    EXPECT_EQ(DNSWIRE_OK, dnswire_name_from_text(&name, text));
    return name;
}

// Copies the message out, so the result stays as a snapshot while later calls change the buffer.
// Finishing does not close the builder: one test adds more records and finishes again. If
// finishing fails and leaves length at 0, the copy is empty.
std::vector<uint8_t> finish(dnswire_builder& builder)
{
    size_t length = 0;
    EXPECT_EQ(DNSWIRE_OK, dnswire_builder_finish(&builder, &length));
    return std::vector<uint8_t>(builder.buffer, builder.buffer + length);
}

TEST(DnswireBuild, QueryWithTwoQuestionsCompressesTheSharedSuffix)
{
    uint8_t buffer[512];
    dnswire_builder builder;
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_init(&builder, buffer, sizeof buffer, 0, 0));
    dnswire_name arc = name_of("_velonet-arc._udp.local.");
    dnswire_name cmc = name_of("_velonet-cmc._udp.local.");
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_add_question(&builder, &arc, DNSWIRE_TYPE_PTR, DNSWIRE_CLASS_IN, false));
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_add_question(&builder, &cmc, DNSWIRE_TYPE_PTR, DNSWIRE_CLASS_IN, false));
    // The header takes 12 bytes and the first label 1 + 12, so "_udp" starts at offset 25, or
    // 0x19. The second question writes its own first label and then 0xc0 0x19, a pointer to that
    // offset, in place of "_udp.local.".
    const std::vector<uint8_t> expected = {
        0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, '_',  'v',
        'e',  'l',  'o',  'n',  'e',  't',  '-',  'a',  'r',  'c',  0x04, '_',  'u',  'd',  'p',
        0x05, 'l',  'o',  'c',  'a',  'l',  0x00, 0x00, 0x0c, 0x00, 0x01, 0x0c, '_',  'v',  'e',
        'l',  'o',  'n',  'e',  't',  '-',  'c',  'm',  'c',  0xc0, 0x19, 0x00, 0x0c, 0x00, 0x01,
    };
    EXPECT_EQ(expected, finish(builder));
}

TEST(DnswireBuild, ResponseMatchesTheHandWrittenOne)
{
    uint8_t buffer[512];
    dnswire_builder builder;
    // In a DNS header 0x8400 sets the response bit (0x8000) and the authoritative bit (0x0400).
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_init(&builder, buffer, sizeof buffer, 0, 0x8400));
    dnswire_name service = name_of("_velonet-cmc._udp.local.");
    dnswire_name instance = name_of("Tandi-1._velonet-cmc._udp.local.");
    dnswire_name host = name_of("Tandi-1.local.");
    dnswire_srv srv = {0, 0, 8800, host};
    // TXT data is a run of length-prefixed strings; 12 counts the characters of "vid=TarrowAu".
    const uint8_t txt[] = {12, 'v', 'i', 'd', '=', 'T', 'a', 'r', 'r', 'o', 'w', 'A', 'u'};
    const uint8_t address[] = {127, 0, 0, 2};
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_add_name_record(&builder, DNSWIRE_SECTION_ANSWER, &service, DNSWIRE_TYPE_PTR,
                                                          DNSWIRE_CLASS_IN, false, 4500, &instance));
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_add_srv(&builder, DNSWIRE_SECTION_ADDITIONAL, &instance, DNSWIRE_CLASS_IN,
                                                  true, 120, &srv));
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_add_record(&builder, DNSWIRE_SECTION_ADDITIONAL, &instance, DNSWIRE_TYPE_TXT,
                                                     DNSWIRE_CLASS_IN, true, 4500, txt, sizeof txt));
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_add_record(&builder, DNSWIRE_SECTION_ADDITIONAL, &host, DNSWIRE_TYPE_A,
                                                     DNSWIRE_CLASS_IN, true, 120, address, sizeof address));
    EXPECT_EQ(kResponse, finish(builder));
}

TEST(DnswireBuild, FullBufferLeavesTheMessageAsItWas)
{
    // The size is chosen to be tight. The first record ends at 12 + 15 + 10 + 4 = 41, which leaves
    // 23 bytes.
    uint8_t buffer[64];
    dnswire_builder builder;
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_init(&builder, buffer, sizeof buffer, 7, 0x8400));
    dnswire_name host = name_of("Tandi-1.local.");
    const uint8_t address[] = {127, 0, 0, 2};
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_add_record(&builder, DNSWIRE_SECTION_ANSWER, &host, DNSWIRE_TYPE_A,
                                                     DNSWIRE_CLASS_IN, true, 120, address, sizeof address));
    std::vector<uint8_t> before = finish(builder);
    // A TXT record that does not fit: nothing of it may stay behind.
    uint8_t big[40] = {39};
    // Shares only "local." with the host, so even compressed its name needs 13 + 2 bytes. With 10
    // fixed bytes and 40 of data that makes 65, far over the 23 left.
    dnswire_name other = name_of("Other-device.local.");
    EXPECT_EQ(DNSWIRE_ERR_NOSPACE,
              dnswire_builder_add_record(&builder, DNSWIRE_SECTION_ANSWER, &other, DNSWIRE_TYPE_TXT, DNSWIRE_CLASS_IN,
                                         true, 120, big, sizeof big));
    EXPECT_EQ(before, finish(builder));
    // The remembered names still point at real bytes: a later record compresses against them.
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_add_record(&builder, DNSWIRE_SECTION_ADDITIONAL, &host, DNSWIRE_TYPE_A,
                                                     DNSWIRE_CLASS_IN, true, 120, address, sizeof address));
    // That the last add succeeded already shows the whole name was compressed: 2 + 10 + 4 = 16
    // bytes end at 57, while the full 15-byte name would end at 70.
    std::vector<uint8_t> message = finish(builder);
    dnswire_reader reader;
    ASSERT_EQ(DNSWIRE_OK, dnswire_reader_init(&reader, message.data(), message.size()));
    dnswire_record record;
    ASSERT_EQ(1, dnswire_reader_next_record(&reader, &record));
    // Overwrites the answer record, so the checks below look at the second, compressed one.
    ASSERT_EQ(1, dnswire_reader_next_record(&reader, &record));
    EXPECT_TRUE(dnswire_name_equal(&host, &record.name));
    EXPECT_EQ(DNSWIRE_SECTION_ADDITIONAL, record.section);
    // The reader returns 1 for a record and 0 at the end, so the refused TXT record was not
    // counted either.
    EXPECT_EQ(0, dnswire_reader_next_record(&reader, &record));
}

TEST(DnswireBuild, SectionsGoInOrder)
{
    // Ample room, as the one record ends at byte 35; the refusals below therefore come from
    // section order and not from lack of space.
    uint8_t buffer[128];
    dnswire_builder builder;
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_init(&builder, buffer, sizeof buffer, 0, 0));
    dnswire_name name = name_of("a.local.");
    const uint8_t address[] = {127, 0, 0, 2};
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_add_record(&builder, DNSWIRE_SECTION_ADDITIONAL, &name, DNSWIRE_TYPE_A,
                                                     DNSWIRE_CLASS_IN, false, 1, address, sizeof address));
    EXPECT_EQ(DNSWIRE_ERR_PARAM,
              dnswire_builder_add_question(&builder, &name, DNSWIRE_TYPE_A, DNSWIRE_CLASS_IN, false));
    EXPECT_EQ(DNSWIRE_ERR_PARAM, dnswire_builder_add_record(&builder, DNSWIRE_SECTION_ANSWER, &name, DNSWIRE_TYPE_A,
                                                            DNSWIRE_CLASS_IN, false, 1, address, sizeof address));
}

TEST(DnswireBuild, RefusesANameThatDoesNotHoldTogether)
{
    uint8_t buffer[128];
    dnswire_builder builder;
    ASSERT_EQ(DNSWIRE_OK, dnswire_builder_init(&builder, buffer, sizeof buffer, 0, 0));
    // Filled in by hand to get a length byte that disagrees with the name's total length. The
    // builder has to check labels against that length before it copies them.
    dnswire_name broken;
    broken.length = 3;
    broken.bytes[0] = 9; // claims 9 bytes where 2 follow
    broken.bytes[1] = 'a';
    broken.bytes[2] = 0;
    EXPECT_EQ(DNSWIRE_ERR_PARAM,
              dnswire_builder_add_question(&builder, &broken, DNSWIRE_TYPE_A, DNSWIRE_CLASS_IN, false));
}

} // namespace
