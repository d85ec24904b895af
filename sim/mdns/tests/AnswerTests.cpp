// The responder's answers, read back from the datagrams it would send.
#include "sim/mdns/Answer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace
{

struct Seen
{
    dnswire_section section;
    std::string name;
    uint16_t type;
    bool flush;
    uint32_t ttl;
    std::string target; // of a PTR record
};

struct Datagram
{
    dnswire_header header;
    std::vector<dnswire_question> questions;
    std::vector<Seen> records;
    size_t size;
};

std::string text_of (const dnswire_name& name)
{
    char text[DNSWIRE_MAX_TEXT];
    return dnswire_name_to_text (&name, text, sizeof text) == DNSWIRE_OK ? text : "<bad>";
}

void collect (void* context, const uint8_t* message, size_t length)
{
    Datagram d;
    d.size = length;
    dnswire_reader reader;
    ASSERT_EQ (DNSWIRE_OK, dnswire_reader_init (&reader, message, length));
    d.header = reader.header;
    dnswire_question q;
    while (dnswire_reader_next_question (&reader, &q) == 1)
        d.questions.push_back (q);
    dnswire_record r;
    int got;
    while ((got = dnswire_reader_next_record (&reader, &r)) == 1)
    {
        dnswire_name target;
        std::string target_text;
        if (r.type == DNSWIRE_TYPE_PTR && dnswire_record_target (&reader, &r, &target) == DNSWIRE_OK)
            target_text = text_of (target);
        d.records.push_back ({ r.section, text_of (r.name), r.type, r.cache_flush, r.ttl, target_text });
    }
    ASSERT_EQ (0, got);
    static_cast<std::vector<Datagram>*> (context)->push_back (d);
}

// "section type name" for each record, to compare as a set.
std::set<std::string> summary (const std::vector<Datagram>& datagrams)
{
    std::set<std::string> out;
    for (const Datagram& d : datagrams)
    {
        for (const Seen& s : d.records)
            out.insert (std::to_string (s.section) + " " + std::to_string (s.type) + " " + s.name);
    }
    return out;
}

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

class SimMdnsAnswer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        add_device ("Tandi-Sub", true);
        add_device ("Tandi-Plain", false);
    }

    void add_device (const char* name, bool with_subtype)
    {
        sim_mdns_device device;
        ASSERT_EQ (0, sim_mdns_device_init (&device, name));
        device.with_subtype = with_subtype;
        size_t before = storage_.size();
        storage_.resize (before + SIM_MDNS_RECORDS_PER_DEVICE);
        size_t count = 0;
        ASSERT_EQ (0,
                   sim_mdns_device_records (&device,
                                            SIM_MDNS_TTL_SHARED,
                                            SIM_MDNS_TTL_UNIQUE,
                                            &storage_[before],
                                            SIM_MDNS_RECORDS_PER_DEVICE,
                                            &count));
        storage_.resize (before + count);
        records_.clear();
        for (const sim_mdns_record& r : storage_)
            records_.push_back (&r);
    }

    std::vector<Datagram> answer (const std::vector<uint8_t>& q, bool legacy = false)
    {
        std::vector<Datagram> out;
        int emitted =
            sim_mdns_answer_query (records_.data(), records_.size(), q.data(), q.size(), legacy, collect, &out);
        EXPECT_EQ ((int) out.size(), emitted);
        return out;
    }

    std::vector<sim_mdns_record> storage_;
    std::vector<const sim_mdns_record*> records_;
};

TEST_F (SimMdnsAnswer, AnswersEachKindOfQuestion)
{
    const uint16_t PTR = DNSWIRE_TYPE_PTR, SRV = DNSWIRE_TYPE_SRV, TXT = DNSWIRE_TYPE_TXT, A = DNSWIRE_TYPE_A;
    auto an = [] (uint16_t type, const std::string& name) { return "1 " + std::to_string (type) + " " + name; };
    auto ad = [] (uint16_t type, const std::string& name) { return "3 " + std::to_string (type) + " " + name; };
    const std::string sub_cmc = "Tandi-Sub._velonet-cmc._udp.local.";
    const std::string plain_cmc = "Tandi-Plain._velonet-cmc._udp.local.";
    const std::string sub_arc = "Tandi-Sub._velonet-arc._udp.local.";
    struct Case
    {
        const char* what;
        std::vector<uint8_t> message;
        std::set<std::string> expected;
    } cases[] = {
        { "base type",
          query ({ { "_velonet-cmc._udp.local.", PTR } }),
          { an (PTR, "_velonet-cmc._udp.local."),
            ad (SRV, sub_cmc),
            ad (TXT, sub_cmc),
            ad (SRV, plain_cmc),
            ad (TXT, plain_cmc),
            ad (A, "Tandi-Sub.local."),
            ad (A, "Tandi-Plain.local.") } },
        { "the maker's subtype",
          query ({ { "TarrowAu._sub._velonet-cmc._udp.local.", PTR } }),
          { an (PTR, "TarrowAu._sub._velonet-cmc._udp.local."),
            ad (SRV, sub_cmc),
            ad (TXT, sub_cmc),
            ad (A, "Tandi-Sub.local.") } },
        { "SRV and TXT of the routing service",
          query ({ { sub_arc.c_str(), SRV }, { sub_arc.c_str(), TXT } }),
          { an (SRV, sub_arc), an (TXT, sub_arc), ad (A, "Tandi-Sub.local.") } },
        { "ANY for an instance",
          query ({ { plain_cmc.c_str(), DNSWIRE_TYPE_ANY } }),
          { an (SRV, plain_cmc), an (TXT, plain_cmc), ad (A, "Tandi-Plain.local.") } },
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
            EXPECT_EQ (0, d.header.id);
            EXPECT_EQ (DNSWIRE_FLAG_RESPONSE | DNSWIRE_FLAG_AUTHORITATIVE, d.header.flags);
            EXPECT_TRUE (d.questions.empty());
            for (const Seen& s : d.records)
            {
                EXPECT_EQ (s.type != PTR, s.flush) << s.name;
                EXPECT_EQ ((s.type == SRV || s.type == A) ? 120u : 4500u, s.ttl) << s.name;
            }
        }
    }
    // Two devices share the type enumeration PTR: it is answered once.
    std::vector<Datagram> types = answer (query ({ { "_services._dns-sd._udp.local.", PTR } }));
    ASSERT_EQ (1u, types.size());
    EXPECT_EQ (2u, types[0].records.size()); // cmc and arc, not four
}

TEST_F (SimMdnsAnswer, KnownAnswersWithHalfTheirLifeLeftSuppress)
{
    sim_mdns_record known = *records_[0]; // _velonet-cmc PTR of Tandi-Sub
    ASSERT_EQ (DNSWIRE_TYPE_PTR, known.type);
    for (uint32_t ttl : { 4500u, 2250u, 2249u })
    {
        SCOPED_TRACE (ttl);
        uint8_t buffer[512];
        dnswire_builder builder;
        dnswire_builder_init (&builder, buffer, sizeof buffer, 0, 0);
        dnswire_builder_add_question (&builder, &known.name, DNSWIRE_TYPE_PTR, DNSWIRE_CLASS_IN, false);
        sim_mdns_record_write (&builder, DNSWIRE_SECTION_ANSWER, &known, false, ttl);
        size_t length = 0;
        dnswire_builder_finish (&builder, &length);
        std::vector<Datagram> out = answer (std::vector<uint8_t> (buffer, buffer + length));
        ASSERT_EQ (1u, out.size());
        size_t ptrs = 0;
        for (const Seen& s : out[0].records)
            ptrs += s.type == DNSWIRE_TYPE_PTR;
        EXPECT_EQ (ttl >= 2250 ? 1u : 2u, ptrs); // Tandi-Plain's is always sent
    }
}

TEST_F (SimMdnsAnswer, LegacyUnicastEchoesTheQuestionWithShortTtls)
{
    std::vector<Datagram> out = answer (query ({ { "Tandi-Sub.local.", DNSWIRE_TYPE_A } }, 0x1234), true);
    ASSERT_EQ (1u, out.size());
    EXPECT_EQ (0x1234, out[0].header.id);
    ASSERT_EQ (1u, out[0].questions.size());
    ASSERT_EQ (1u, out[0].records.size());
    EXPECT_FALSE (out[0].records[0].flush);
    EXPECT_EQ (10u, out[0].records[0].ttl);
}

TEST_F (SimMdnsAnswer, IgnoresResponsesAndMalformedQueries)
{
    std::vector<uint8_t> response = query ({ { "_velonet-cmc._udp.local.", DNSWIRE_TYPE_PTR } });
    response[2] = 0x84;
    EXPECT_TRUE (answer (response).empty());
    std::vector<uint8_t> cut = query ({ { "_velonet-cmc._udp.local.", DNSWIRE_TYPE_PTR } });
    cut.resize (cut.size() - 2);
    EXPECT_TRUE (answer (cut).empty());
    std::vector<uint8_t> looped = { 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xc0, 0x0c, 0, 12, 0, 1 };
    EXPECT_TRUE (answer (looped).empty());
}

TEST_F (SimMdnsAnswer, ManyDevicesSpreadOverSeveralDatagrams)
{
    for (int i = 0; i < 40; i++)
        add_device (("Device-with-a-long-name-" + std::to_string (i)).c_str(), false);
    std::vector<Datagram> out = answer (query ({ { "_velonet-cmc._udp.local.", DNSWIRE_TYPE_PTR } }));
    ASSERT_GT (out.size(), 1u);
    size_t ptrs = 0;
    for (const Datagram& d : out)
    {
        EXPECT_LE (d.size, (size_t) SIM_MDNS_MESSAGE_SIZE);
        for (const Seen& s : d.records)
            ptrs += s.section == DNSWIRE_SECTION_ANSWER;
    }
    EXPECT_EQ (42u, ptrs);
}

// A browse answer split over datagrams: each datagram brings what resolving
// its own instances needs, so no device is left to a resolve query.
TEST_F (SimMdnsAnswer, EachDatagramCarriesItsInstancesRecords)
{
    for (int i = 0; i < 30; i++)
        add_device (("Device-with-a-long-name-" + std::to_string (i)).c_str(), false);
    std::vector<Datagram> out = answer (query ({ { "_velonet-cmc._udp.local.", DNSWIRE_TYPE_PTR } }));
    ASSERT_GT (out.size(), 1u);
    std::set<std::string> instances;
    for (const Datagram& d : out)
    {
        EXPECT_LE (d.size, (size_t) SIM_MDNS_MESSAGE_SIZE);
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
            EXPECT_TRUE (instances.insert (s.target).second) << s.target;
            std::string host = s.target.substr (0, s.target.find ('.')) + ".local.";
            for (const std::string& wanted : { "3 33 " + s.target, "3 16 " + s.target, "3 1 " + host })
                EXPECT_EQ (1u, here.count (wanted)) << wanted;
        }
    }
    EXPECT_EQ (32u, instances.size());
}

TEST_F (SimMdnsAnswer, GoodbyeCarriesEveryRecordWithTtlZero)
{
    std::vector<Datagram> out;
    ASSERT_EQ (1, sim_mdns_announce (records_.data(), records_.size(), 0, collect, &out));
    ASSERT_EQ (1u, out.size());
    // 10 + 9 records (Tandi-Plain has no subtype PTR) less the two
    // type-enumeration PTRs they share.
    EXPECT_EQ (17u, out[0].records.size());
    for (const Seen& s : out[0].records)
        EXPECT_EQ (0u, s.ttl) << s.name;
}

TEST (SimMdnsDevice, TxtRecordsCarryWhatClientsRead)
{
    sim_mdns_device device;
    ASSERT_EQ (0, sim_mdns_device_init (&device, "Tandi 1.A"));
    EXPECT_STREQ ("Tandi-1-A", device.host);
    ASSERT_EQ (0, sim_mdns_txt_set (&device.cmc_txt, "process=7"));
    ASSERT_EQ (0, sim_mdns_txt_set (&device.arc_txt, "safe"));
    auto keys = [] (const sim_mdns_txt& txt) {
        std::set<std::string> out;
        for (size_t i = 0; i < txt.count; i++)
            out.insert (txt.entries[i]);
        return out;
    };
    std::set<std::string> cmc = keys (device.cmc_txt);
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
        for (const std::string& entry : cmc)
            found = found || entry.rfind (key, 0) == 0;
        EXPECT_TRUE (found) << key;
    }
    EXPECT_EQ (1u, cmc.count ("process=7"));
    EXPECT_EQ (0u, cmc.count ("process=0"));
    EXPECT_EQ ((std::set<std::string> { "vrcp_vers=2.8.13", "router_vers=1.4.2", "safe" }), keys (device.arc_txt));

    EXPECT_EQ (-EINVAL, sim_mdns_txt_set (&device.arc_txt, "=value"));
    EXPECT_EQ (-EINVAL, sim_mdns_device_init (&device, ""));
    EXPECT_EQ (-EINVAL, sim_mdns_device_init (&device, std::string (64, 'n').c_str()));

    sim_mdns_txt empty = {};
    uint8_t wire[8];
    size_t length = 0;
    ASSERT_EQ (0, sim_mdns_txt_encode (&empty, wire, sizeof wire, &length));
    EXPECT_EQ (1u, length);
    EXPECT_EQ (0, wire[0]);
}

} // namespace
