// The responder's answers, read back from the datagrams it would send.
#include "sim/mdns/Answer.h"
#include "sim/mdns/Device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{

// Checks the answering code without a socket. A test builds a query as raw bytes, answerQuery
// hands each datagram it would send to a callback, and collect parses that datagram back into
// Datagram and Seen values to compare. The fixture starts with the records of two devices, one
// under the maker's subtype and one not, and some tests add more devices to force the answer into
// several datagrams. The TXT test at the end works on a Device directly and needs no fixture.
struct Seen
{
    dnswire_section section;
    std::string name;
    uint16_t type;
    bool flush;
    uint32_t ttl;
    std::string target; // of a PTR record
};

// One emitted message, parsed. The raw length is kept beside the contents so the tests that split
// answers can hold it against messageSize.
struct Datagram
{
    dnswire_header header;
    std::vector<dnswire_question> questions;
    std::vector<Seen> records;
    size_t size;
};

// A name that cannot be converted becomes "<bad>", so it shows up as a mismatch in the comparison
// instead of ending the parse.
std::string textOf (const dnswire_name& name)
{
    char text[DNSWIRE_MAX_TEXT];
    return dnswire_name_to_text (&name, text, sizeof text) == DNSWIRE_OK ? text : "<bad>";
}

// The assertions return from this function before the final push_back, so a datagram that does not
// parse is missing from the list. The count check in answer() then fails as well.
void collect (std::vector<Datagram>& datagrams, const uint8_t* message, size_t length)
{
    Datagram d;
    d.size = length;
    dnswire_reader reader;
    ASSERT_EQ (DNSWIRE_OK, dnswire_reader_init (&reader, message, length));
    d.header = reader.header;
    dnswire_question q;
    // Questions come before records in a DNS message, so they are read off first and the record
    // loop starts where they end.
    while (dnswire_reader_next_question (&reader, &q) == 1)
        d.questions.push_back (q);
    dnswire_record r;
    int got;
    // A result of 1 means a record was read. The last result is kept, because the check after the
    // loop has to tell the end of the message (0) from a record that failed to parse.
    while ((got = dnswire_reader_next_record (&reader, &r)) == 1)
    {
        dnswire_name target;
        std::string targetText;
        // Just PTR records get a target; for the other types the text stays empty, which the key
        // built in EachDatagramCarriesItsInstancesRecords relies on.
        if (r.type == DNSWIRE_TYPE_PTR && dnswire_record_target (&reader, &r, &target) == DNSWIRE_OK)
            targetText = textOf (target);
        d.records.push_back ({ r.section, textOf (r.name), r.type, r.cache_flush, r.ttl, targetText });
    }
    ASSERT_EQ (0, got);
    datagrams.push_back (d);
}

// "section type name" for each record, to compare as a set.
std::set<std::string> summary (const std::vector<Datagram>& datagrams)
{
    // A set folds records that agree in section, type and name. The PTRs of two devices under
    // "_velonet-cmc._udp.local." both give "1 12 _velonet-cmc._udp.local." and count once here, so
    // tests that care about the number of PTRs count the records themselves.
    std::set<std::string> out;
    for (const Datagram& d : datagrams)
    {
        for (const Seen& s : d.records)
            out.insert (std::to_string (s.section) + " " + std::to_string (s.type) + " " + s.name);
    }
    return out;
}

// Builds a message that holds questions and no records. The id defaults to 0, as multicast queries
// use; the legacy test passes its own to see it returned.
std::vector<uint8_t> query (std::initializer_list<std::pair<const char*, uint16_t>> questions, uint16_t id = 0)
{
    uint8_t buffer[512];
    dnswire_builder builder;
    dnswire_builder_init (&builder, buffer, sizeof buffer, id, 0);
    for (const auto& q : questions)
    {
        dnswire_name name;
        EXPECT_EQ (DNSWIRE_OK, dnswire_name_from_text (&name, q.first));
        dnswire_builder_add_question (&builder, &name, q.second, DNSWIRE_CLASS_IN, false);
    }
    size_t length = 0;
    dnswire_builder_finish (&builder, &length);
    return std::vector<uint8_t> (buffer, buffer + length);
}

// Emits into `datagrams`.
sim::mdns::EmitFunction collectInto (std::vector<Datagram>& datagrams)
{
    // The list is captured by reference, so it must outlive the returned function.
    return [&datagrams] (const uint8_t* message, size_t length) { collect (datagrams, message, length); };
}

// Tandi-Sub is added first, which makes records[0] its record; the known-answer test depends on
// that order.
class MdnsAnswer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        addDevice ("Tandi-Sub", true);
        addDevice ("Tandi-Plain", false);
    }

    void addDevice (const std::string& name, bool withSubtype)
    {
        std::optional<sim::mdns::Device> device = sim::mdns::Device::withDefaults (name);
        ASSERT_TRUE (device.has_value());
        device->withSubtype = withSubtype;
        std::vector<sim::mdns::Record> made;
        std::string error;
        ASSERT_TRUE (device->makeRecords (sim::mdns::sharedTtl, sim::mdns::uniqueTtl, made, error)) << error;
        // Five records per service, the subtype's PTR only on the CtlMon one, and the address.
        ASSERT_EQ (withSubtype ? 10u : 9u, made.size());
        // Growing the vector can move its elements and leave earlier pointers dangling, so the
        // pointer list is rebuilt from the whole storage after each device instead of being
        // appended to.
        storage.insert (storage.end(), made.begin(), made.end());
        records = sim::mdns::pointersTo (storage);
    }

    // Runs one query against the devices added so far. The count that answerQuery returns must
    // match the number of datagrams that reached the callback.
    std::vector<Datagram> answer (const std::vector<uint8_t>& q, bool legacy = false)
    {
        std::vector<Datagram> out;
        const size_t emitted = sim::mdns::answerQuery (records, q.data(), q.size(), legacy, collectInto (out));
        EXPECT_EQ (out.size(), emitted);
        return out;
    }

    // Owns the records that the list below points to, so a change to it calls for a new list.
    std::vector<sim::mdns::Record> storage;
    sim::mdns::RecordList records;
};

TEST_F (MdnsAnswer, AnswersEachKindOfQuestion)
{
    const uint16_t PTR = DNSWIRE_TYPE_PTR, SRV = DNSWIRE_TYPE_SRV, TXT = DNSWIRE_TYPE_TXT, A = DNSWIRE_TYPE_A;
    // These build the same text as summary(): section 1 is the answer section and section 3 the
    // additional one. An SRV expected as an extra thus reads "3 33 " and the instance name.
    auto an = [] (uint16_t type, const std::string& name) { return "1 " + std::to_string (type) + " " + name; };
    auto ad = [] (uint16_t type, const std::string& name) { return "3 " + std::to_string (type) + " " + name; };
    const std::string subCmc = "Tandi-Sub._velonet-cmc._udp.local.";
    const std::string plainCmc = "Tandi-Plain._velonet-cmc._udp.local.";
    const std::string subArc = "Tandi-Sub._velonet-arc._udp.local.";
    struct Case
    {
        const char* what;
        std::vector<uint8_t> message;
        std::set<std::string> expected;
    } cases[] = {
        { "base type",
          query ({ { "_velonet-cmc._udp.local.", PTR } }),
          { an (PTR, "_velonet-cmc._udp.local."),
            ad (SRV, subCmc),
            ad (TXT, subCmc),
            ad (SRV, plainCmc),
            ad (TXT, plainCmc),
            ad (A, "Tandi-Sub.local."),
            ad (A, "Tandi-Plain.local.") } },
        { "the maker's subtype",
          query ({ { "TarrowAu._sub._velonet-cmc._udp.local.", PTR } }),
          { an (PTR, "TarrowAu._sub._velonet-cmc._udp.local."),
            ad (SRV, subCmc),
            ad (TXT, subCmc),
            ad (A, "Tandi-Sub.local.") } },
        { "SRV and TXT of the routing service",
          query ({ { subArc.c_str(), SRV }, { subArc.c_str(), TXT } }),
          { an (SRV, subArc), an (TXT, subArc), ad (A, "Tandi-Sub.local.") } },
        { "ANY for an instance",
          query ({ { plainCmc.c_str(), DNSWIRE_TYPE_ANY } }),
          { an (SRV, plainCmc), an (TXT, plainCmc), ad (A, "Tandi-Plain.local.") } },
        { "address", query ({ { "tandi-plain.LOCAL.", A } }), { an (A, "Tandi-Plain.local.") } },
        { "service types",
          query ({ { "_services._dns-sd._udp.local.", PTR } }),
          { an (PTR, "_services._dns-sd._udp.local.") } },
        { "unknown name", query ({ { "Nobody._velonet-cmc._udp.local.", SRV } }), {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<Datagram> out = answer (c.message);
        EXPECT_EQ (c.expected, summary (out));
        for (const Datagram& d : out)
        {
            // A multicast response carries id 0 and does not repeat the question, unlike the
            // legacy unicast reply tested below.
            EXPECT_EQ (0, d.header.id);
            EXPECT_EQ (DNSWIRE_FLAG_RESPONSE | DNSWIRE_FLAG_AUTHORITATIVE, d.header.flags);
            EXPECT_TRUE (d.questions.empty());
            for (const Seen& s : d.records)
            {
                // The cache-flush bit tells receivers to drop other records of the same name and
                // type. SRV, TXT and A belong to one device and carry it; PTRs are shared between
                // devices, and the bit would make one device's answer push out the others.
                EXPECT_EQ (s.type != PTR, s.flush) << s.name;
                // SRV and A get the short lifetime of 120 s, PTR and TXT the long one of 4500 s.
                EXPECT_EQ ((s.type == SRV || s.type == A) ? 120u : 4500u, s.ttl) << s.name;
            }
        }
    }
    // Two devices share the type enumeration PTR: it is answered once.
    std::vector<Datagram> types = answer (query ({ { "_services._dns-sd._udp.local.", PTR } }));
    ASSERT_EQ (1u, types.size());
    EXPECT_EQ (2u, types[0].records.size()); // cmc and arc, not four
}

TEST_F (MdnsAnswer, KnownAnswersWithHalfTheirLifeLeftSuppress)
{
    sim::mdns::Record known = *records[0]; // _velonet-cmc PTR of Tandi-Sub
    ASSERT_EQ (DNSWIRE_TYPE_PTR, known.type);
    // The PTR's full lifetime is 4500 s, so 2250 is exactly half and must still suppress the
    // answer, while 2249 is just below and must not.
    for (uint32_t ttl : { 4500u, 2250u, 2249u })
    {
        SCOPED_TRACE (ttl);
        uint8_t buffer[512];
        dnswire_builder builder;
        dnswire_builder_init (&builder, buffer, sizeof buffer, 0, 0);
        dnswire_builder_add_question (&builder, &known.name, DNSWIRE_TYPE_PTR, DNSWIRE_CLASS_IN, false);
        // Puts the record in the query's answer section, which is how a querier lists what it
        // already knows, with the lifetime under test in place of the record's own.
        known.write (builder, DNSWIRE_SECTION_ANSWER, false, ttl);
        size_t length = 0;
        dnswire_builder_finish (&builder, &length);
        std::vector<Datagram> out = answer (std::vector<uint8_t> (buffer, buffer + length));
        ASSERT_EQ (1u, out.size());
        size_t ptrs = 0;
        for (const Seen& s : out[0].records)
            ptrs += s.type == DNSWIRE_TYPE_PTR;
        // With 4500 or 2250 Tandi-Sub's PTR is left out and one remains; with 2249 both are sent.
        EXPECT_EQ (ttl >= 2250 ? 1u : 2u, ptrs); // Tandi-Plain's is always sent
    }
}

TEST_F (MdnsAnswer, LegacyUnicastEchoesTheQuestionWithShortTtls)
{
    std::vector<Datagram> out = answer (query ({ { "Tandi-Sub.local.", DNSWIRE_TYPE_A } }, 0x1234), true);
    ASSERT_EQ (1u, out.size());
    // A plain DNS resolver matches a reply by its id and question, so a legacy answer has to bring
    // both back.
    EXPECT_EQ (0x1234, out[0].header.id);
    ASSERT_EQ (1u, out[0].questions.size());
    ASSERT_EQ (1u, out[0].records.size());
    // Such a resolver does not know the cache-flush bit, so it must be clear even on an A record,
    // which has it set in a multicast answer.
    EXPECT_FALSE (out[0].records[0].flush);
    // The same A record has 120 s in a multicast answer; the legacy one is held to 10 s.
    EXPECT_EQ (10u, out[0].records[0].ttl);
}

TEST_F (MdnsAnswer, IgnoresResponsesAndMalformedQueries)
{
    std::vector<uint8_t> response = query ({ { "_velonet-cmc._udp.local.", DNSWIRE_TYPE_PTR } });
    // Byte 2 is the first flags byte. 0x84 sets the response bit (0x80) and the authoritative bit
    // (0x04), so the question stays well formed and the message is turned down for being a
    // response.
    response[2] = 0x84;
    EXPECT_TRUE (answer (response).empty());
    std::vector<uint8_t> cut = query ({ { "_velonet-cmc._udp.local.", DNSWIRE_TYPE_PTR } });
    // Takes the two-byte class off the end of the question, while the header still announces one
    // question.
    cut.resize (cut.size() - 2);
    EXPECT_TRUE (answer (cut).empty());
    // The 12-byte header announces one question, whose name is a compression pointer (0xc0, 0x0c)
    // to offset 12, the place where it stands itself. A reader that followed it without a check
    // would not come to an end.
    std::vector<uint8_t> looped = { 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xc0, 0x0c, 0, 12, 0, 1 };
    EXPECT_TRUE (answer (looped).empty());
}

TEST_F (MdnsAnswer, ManyDevicesSpreadOverSeveralDatagrams)
{
    for (int i = 0; i < 40; i++)
        addDevice ("Device-with-a-long-name-" + std::to_string (i), false);
    std::vector<Datagram> out = answer (query ({ { "_velonet-cmc._udp.local.", DNSWIRE_TYPE_PTR } }));
    ASSERT_GT (out.size(), 1u);
    size_t ptrs = 0;
    for (const Datagram& d : out)
    {
        EXPECT_LE (d.size, sim::mdns::messageSize);
        // Counts the answer section alone, where the browse's PTRs are; the SRV, TXT and A records
        // that go with them are additional. 40 added devices and the fixture's two make 42.
        for (const Seen& s : d.records)
            ptrs += s.section == DNSWIRE_SECTION_ANSWER;
    }
    EXPECT_EQ (42u, ptrs);
}

// A browse answer split over datagrams: each datagram brings what resolving
// its own instances needs, so no device is left to a resolve query.
TEST_F (MdnsAnswer, EachDatagramCarriesItsInstancesRecords)
{
    for (int i = 0; i < 30; i++)
        addDevice ("Device-with-a-long-name-" + std::to_string (i), false);
    std::vector<Datagram> out = answer (query ({ { "_velonet-cmc._udp.local.", DNSWIRE_TYPE_PTR } }));
    ASSERT_GT (out.size(), 1u);
    std::set<std::string> instances;
    for (const Datagram& d : out)
    {
        EXPECT_LE (d.size, sim::mdns::messageSize);
        // Holds the records of one datagram. The key includes the target because the browse PTRs
        // share section, type and name and differ in nothing else.
        std::set<std::string> here;
        for (const Seen& s : d.records)
            EXPECT_TRUE (
                here.insert (std::to_string (s.section) + " " + std::to_string (s.type) + " " + s.name + s.target)
                    .second)
                << "repeated " << s.name;
        for (const Seen& s : d.records)
        {
            if (s.section != DNSWIRE_SECTION_ANSWER)
                continue;
            ASSERT_EQ (DNSWIRE_TYPE_PTR, s.type);
            // This set spans the datagrams, so a PTR sent again in a later one fails here.
            EXPECT_TRUE (instances.insert (s.target).second) << s.target;
            // The first label of the instance name is also the host label for these devices:
            // "Tandi-Plain._velonet-cmc._udp.local." gives "Tandi-Plain.local.". That holds as
            // long as the names used here have no character that withDefaults replaces, such as a
            // space or a dot.
            std::string host = s.target.substr (0, s.target.find ('.')) + ".local.";
            // Types 33, 16 and 1 are SRV, TXT and A. None of them has a target text, so the key
            // ends with the name.
            for (const std::string& wanted : { "3 33 " + s.target, "3 16 " + s.target, "3 1 " + host })
                EXPECT_EQ (1u, here.count (wanted)) << wanted;
        }
    }
    EXPECT_EQ (32u, instances.size());
}

TEST_F (MdnsAnswer, GoodbyeCarriesEveryRecordWithTtlZero)
{
    std::vector<Datagram> out;
    ASSERT_EQ (1u, sim::mdns::sayGoodbye (records, collectInto (out)));
    ASSERT_EQ (1u, out.size());
    // 10 + 9 records (Tandi-Plain has no subtype PTR) less the two
    // type-enumeration PTRs they share.
    EXPECT_EQ (17u, out[0].records.size());
    for (const Seen& s : out[0].records)
        EXPECT_EQ (0u, s.ttl) << s.name;
}

TEST (MdnsDevice, TxtRecordsCarryWhatClientsRead)
{
    std::optional<sim::mdns::Device> made = sim::mdns::Device::withDefaults ("Tandi 1.A");
    ASSERT_TRUE (made.has_value());
    sim::mdns::Device& device = *made;
    // The space and the dot both turn into hyphens; a dot left in place would split the host into
    // two labels.
    EXPECT_EQ ("Tandi-1-A", device.host);
    // Setting a key that is already there must replace its entry; the checks for "process=7" and
    // "process=0" below show that no second one remains.
    ASSERT_TRUE (device.cmcTxt.set ("process=7"));
    // A key with no value is a valid entry too and is kept without an equals sign.
    ASSERT_TRUE (device.arcTxt.set ("safe"));
    auto keys = [] (const sim::mdns::TxtRecord& txt) {
        return std::set<std::string> (txt.entries().begin(), txt.entries().end());
    };
    std::set<std::string> cmc = keys (device.cmcTxt);
    for (const char* key : { "cmcp_vers=",
                             "cmcp_min=",
                             "id=",
                             "vid=TarrowAu",
                             "vba=",
                             "mf=TarrowAu",
                             "model=",
                             "server_vers=",
                             "channels=" })
    {
        bool found = false;
        // A prefix test: a key ending in "=" matches whatever value follows, while "vid=TarrowAu"
        // also pins the start of the value.
        for (const std::string& entry : cmc)
            found = found || entry.rfind (key, 0) == 0;
        EXPECT_TRUE (found) << key;
    }
    EXPECT_EQ (1u, cmc.count ("process=7"));
    EXPECT_EQ (0u, cmc.count ("process=0"));
    // Compares the whole set, so an additional default entry fails the test as much as a missing
    // one.
    EXPECT_EQ ((std::set<std::string> { "vrcp_vers=2.8.13", "router_vers=1.4.2", "safe" }), keys (device.arcTxt));

    // A bad entry is refused as such, not for want of room, and changes nothing.
    EXPECT_FALSE (sim::mdns::TxtRecord::isValidEntry ("=value"));
    EXPECT_FALSE (device.arcTxt.set ("=value"));
    EXPECT_EQ ((std::set<std::string> { "vrcp_vers=2.8.13", "router_vers=1.4.2", "safe" }), keys (device.arcTxt));
    EXPECT_FALSE (sim::mdns::Device::withDefaults ("").has_value());
    // A DNS label holds at most 63 bytes, so 64 is the shortest name that is too long.
    EXPECT_FALSE (sim::mdns::Device::withDefaults (std::string (64, 'n')).has_value());

    // TXT data may not be empty on the wire, so a record without entries is encoded as one empty
    // string: a single zero length byte.
    const std::optional<std::vector<uint8_t>> wire = sim::mdns::TxtRecord().encode();
    ASSERT_TRUE (wire.has_value());
    EXPECT_EQ ((std::vector<uint8_t> { 0 }), *wire);
}

} // namespace
